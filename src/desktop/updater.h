// The update checker: fetches the update feed in the background and tells the user once when
// a newer release exists. An empty feed address (the default build) checks nothing.
//
// Everything here runs on the UI thread (the thread of the GLib main context the window's loop
// turns): the fetch is asynchronous on that context and never blocks it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

void startUpdater();
// Cancels a fetch in flight and returns at once.
void cleanupUpdater();

// The feed address fixed when the player is built (CMake cache variable VELNOR_APPCAST_URL);
// empty unless the build sets one.
extern const char* const appcastUrl;

// The checker's own steps, in the order startUpdater takes them: the feed address, the
// application's details, then the start. startUpdater passes appcastUrl and the build constants
// engineName, appName and appVersion.
void updaterSetFeedAddress(std::string_view address);
void updaterSetAppDetails(std::string_view company, std::string_view name, std::string_view version);
// Starts one check. Does nothing while a check started earlier has not been cleaned up.
void updaterStart();

// How long and how much a check may take. The defaults are the ones the player uses.
struct UpdaterLimits {
  std::chrono::milliseconds connect{10'000};  // until the connection (with TLS) is made
  std::chrono::milliseconds total{30'000};    // for the whole fetch
  std::size_t maxFeedBytes = 1024 * 1024;     // the feed's size after any decoding
};
void updaterSetLimits(const UpdaterLimits& limits);

// A release the feed offers.
struct UpdateRelease {
  std::string version;  // dotted numbers, as the feed writes them
  std::string link;     // an http or https address of the release's page
  std::string title;    // the item's title; may be empty
};

// What a check ended with. Only NewerFound reaches the user; every other end is silent.
enum class UpdateOutcome {
  NoAddress,         // no feed address: nothing was checked
  BadAddress,        // the address is not an http or https address
  Unreachable,       // no connection, or the transfer failed
  ConnectTimedOut,   // the connection was not made in time
  TimedOut,          // the fetch as a whole took too long
  HttpError,         // the server answered with a status other than success
  TooLarge,          // the feed is larger than the size limit
  NotAFeed,          // not XML, not an appcast, or a form the checker refuses
  UpToDate,          // no item is newer than the running version
  NewerFound,        // the user was told about a newer release
};
const char* updateOutcomeName(UpdateOutcome outcome);

// Hooks, mainly for tests. The notifier sees each time the user is told of a release (whether
// or not a display allows the dialog); the observer sees how every check ended. Neither is
// called after cleanupUpdater. Passing an empty function removes a hook.
void updaterSetNotifier(std::function<void(const UpdateRelease&)> notifier);
void updaterSetObserver(std::function<void(UpdateOutcome)> observer);
// Replaces the way the dialog's button opens a link (the desktop's default handler); the
// function returns false when the link could not be opened.
void updaterSetLinkOpener(std::function<bool(const std::string&)> opener);
