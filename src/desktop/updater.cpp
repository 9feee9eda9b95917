// The update checker: the settings startUpdater gives it, one check at a time, and the notice.
// All of its state belongs to the UI thread. A check runs from updaterStart until it ends or
// cleanupUpdater cancels it; the user is told at most once per check, and only of a release
// newer than the running version. Every other end of a check is silent.
#include "updater.h"

#include "shell/startup.h"
#include "updater_address.h"
#include "updater_feed.h"
#include "updater_fetch.h"
#include "updater_notice.h"

#include <memory>
#include <utility>

// Runs one update check from the feed address to an optional notice. updaterStart vets the address
// and starts a fetch whose result comes back to onFetched, which reads the feed, picks a newer
// release and reports exactly one outcome. Settings, the running fetch and the notice share the
// one Checker object. Address and limits are read at the start, so they must be set before it; the
// version and the hooks are read again when the fetch ends.
const char* const appcastUrl = buildFeedAddress;

namespace {

struct AppDetails {
  std::string company;
  std::string name;
  std::string version;
};

struct Checker {
  std::string feedAddress;
  AppDetails details;
  UpdaterLimits limits;
  std::function<void(const UpdateRelease&)> notifier;
  std::function<void(UpdateOutcome)> observer;
  LinkOpener linkOpener = openUpdateLink;

  // Stays true after the check has ended; only cleanupUpdater clears it, so a further updaterStart
  // before that does nothing.
  bool started = false;
  // Set only while a fetch is running.
  std::shared_ptr<FeedFetch> fetch;
  std::unique_ptr<UpdateNotice> notice;
};

Checker& checker() {
  static Checker instance;
  return instance;
}

void report(UpdateOutcome outcome) {
  // Calls a copy, so the observer may replace or remove itself through updaterSetObserver while it
  // runs.
  if (const auto observer = checker().observer) observer(outcome);
}

UpdateOutcome outcomeOf(FetchFailure failure) {
  switch (failure) {
    case FetchFailure::ConnectTimedOut: return UpdateOutcome::ConnectTimedOut;
    case FetchFailure::TimedOut: return UpdateOutcome::TimedOut;
    case FetchFailure::HttpStatus: return UpdateOutcome::HttpError;
    case FetchFailure::TooLarge: return UpdateOutcome::TooLarge;
    case FetchFailure::Unreachable:
    // None is no failure; onFetched handles it before calling this function.
    case FetchFailure::None: break;
  }
  return UpdateOutcome::Unreachable;
}

void tellUser(const UpdateRelease& release) {
  Checker& state = checker();
  // The notifier hears of the release before the dialog is made, and so before the observer gets
  // NewerFound.
  if (const auto notifier = state.notifier) notifier(release);
  state.notice = UpdateNotice::show(release, state.details.name, state.details.version, state.linkOpener);
}

void onFetched(FetchResult result) {
  Checker& state = checker();
  // The fetch keeps itself alive while it calls back, so its last outside reference can go here. A
  // cleanupUpdater called from a hook then finds nothing to cancel.
  state.fetch.reset();
  if (result.failure != FetchFailure::None) return report(outcomeOf(result.failure));
  const auto releases = parseAppcast(result.body);
  // A readable feed without usable items is an empty list, not an empty optional, and ends as
  // UpToDate.
  if (!releases) return report(UpdateOutcome::NotAFeed);
  const auto newer = newestRelease(*releases, state.details.version);
  if (!newer) return report(UpdateOutcome::UpToDate);
  tellUser(*newer);
  report(UpdateOutcome::NewerFound);
}

}  // namespace

void updaterSetFeedAddress(std::string_view address) { checker().feedAddress = address; }

void updaterSetAppDetails(std::string_view company, std::string_view name, std::string_view version) {
  checker().details = {std::string(company), std::string(name), std::string(version)};
}

void updaterSetLimits(const UpdaterLimits& limits) { checker().limits = limits; }

void updaterSetNotifier(std::function<void(const UpdateRelease&)> notifier) {
  checker().notifier = std::move(notifier);
}

void updaterSetObserver(std::function<void(UpdateOutcome)> observer) { checker().observer = std::move(observer); }

void updaterSetLinkOpener(std::function<bool(const std::string&)> opener) {
  // An empty function would leave the dialog's button with nothing to call, so it brings back the
  // default opener.
  checker().linkOpener = opener ? std::move(opener) : LinkOpener(openUpdateLink);
}

void updaterStart() {
  Checker& state = checker();
  if (state.started) return;
  state.started = true;
  // These two ends are reported before updaterStart returns; those of a fetch come later from the
  // main loop.
  if (state.feedAddress.empty()) return report(UpdateOutcome::NoAddress);
  if (!isWebAddress(state.feedAddress)) return report(UpdateOutcome::BadAddress);
  const std::string userAgent = state.details.name + "/" + state.details.version;
  // start never calls onFetched before returning, even for an address libsoup refuses. Otherwise
  // this assignment would store a fetch that had already ended.
  state.fetch = FeedFetch::start(state.feedAddress, userAgent, state.limits, onFetched);
}

void startUpdater() {
  updaterSetFeedAddress(appcastUrl);
  updaterSetAppDetails(engineName, appName, appVersion);
  updaterStart();
}

void cleanupUpdater() {
  Checker& state = checker();
  // Cancelling ends the fetch without a result, so onFetched does not run and no hook is called.
  // Settings and hooks stay in place for a later start.
  if (const auto fetch = std::move(state.fetch)) fetch->cancel();
  state.notice.reset();
  state.started = false;
}

const char* updateOutcomeName(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::NoAddress: return "NoAddress";
    case UpdateOutcome::BadAddress: return "BadAddress";
    case UpdateOutcome::Unreachable: return "Unreachable";
    case UpdateOutcome::ConnectTimedOut: return "ConnectTimedOut";
    case UpdateOutcome::TimedOut: return "TimedOut";
    case UpdateOutcome::HttpError: return "HttpError";
    case UpdateOutcome::TooLarge: return "TooLarge";
    case UpdateOutcome::NotAFeed: return "NotAFeed";
    case UpdateOutcome::UpToDate: return "UpToDate";
    case UpdateOutcome::NewerFound: return "NewerFound";
  }
  return "?";
}
