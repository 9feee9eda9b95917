// Start-up and shutdown of the player around the application's loop.
#include "listener.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bridge/comfort.h"
#include "bridge/gamehome.h"
#include "bridge/libthread.h"
#include "bridge/pagewatch.h"
#include "bridge/reload.h"
#include "desktop/application_gtk.h"
#include "desktop/contentrules.h"
#include "desktop/messagebox.h"
#include "desktop/transcript_gtk.h"
#include "desktop/view_gtk.h"
#include "desktop/updater.h"
#include "pagehost/assetpack.h"
#include "shell/config.h"
#include "shell/paths.h"
#include "shell/picturesize.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/starttrace.h"
#include "shell/utils.h"

namespace {

constexpr const char* packFileName = "assets.pak";
// How long closing the window waits for the library thread to end.
constexpr std::chrono::seconds libThreadEndLimit{2};
constexpr const char* packSourceName = "webui";

// The game folder as a native absolute path; empty without a game.
std::string gameFolder() {
    std::string folder = getString(contentPath);
    if (folder.empty()) return {};
    gchar* absolute = g_canonicalize_filename(nativePath(folder).c_str(), nullptr);
    std::string out = absolute;
    g_free(absolute);
    return out;
}

// The "file:" URL of the game folder, ending with "/"; empty without a game.
std::string gameFolderUrl(const std::string& folder) {
    if (folder.empty()) return {};
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    std::string url = uri ? uri : "";
    g_free(uri);
    if (!url.empty() && !url.ends_with("/")) url += '/';
    return url;
}

}  // namespace

VnApplicationListener::VnApplicationListener() : app_(std::make_unique<ApplicationGtk>()) {
    app_->setListener(this);
}

VnApplicationListener::~VnApplicationListener() {
    // The page goes with the view: no page call may reach it from now on.
    libThreadRunning_ = false;
    setPageView(nullptr);
    setComfortHost({});
    setGameHome(nullptr);
    if (view_) app_->destroyView(std::move(view_));
    dataSource_.reset();
    app_.reset();  // runs onShutdown
}

Application& VnApplicationListener::application() { return *app_; }

void VnApplicationListener::onLoaded() {
    if (!initConfigLock() || !parseCommandLine()) {
        app_->quit();
        return;
    }
    markStart("command-line-read");
    // A game names its included files and the states it saves relative to its folder, and
    // the engine takes such names against the current folder.
    const std::string folder = gameFolder();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "velnor: cannot enter the game folder %s\n", folder.c_str());
    const WindowSizes sizes = windowSizes();
    view_ = app_->createView(sizes.width, sizes.height);
    if (!view_) return;
    markStart("window-made");
    // A game the command line started is one of the recent games from now on.
    home_ = std::make_unique<PlayerHome>([this] { return view_.get(); });
    home_->recordStartedGame();

    // Navigations pass the interceptor; requests obey the content rules before any page loads.
    interceptor_.setApplication(app_.get());
    view_->setInterceptor(&interceptor_);
    if (!view_->applyContentRules(
            contentRules(gameFolderUrl(folder), linksLeavingFolder(folder), tooLargePictureUrls(folder))))
        std::fprintf(stderr, "velnor: the web view refused the request rules\n");
    markStart("rules-applied");

    dispatcher_.bindJsMethods(pageObjectId);
    view_->bindPageObject(dispatcher_.methodNames(pageObjectId), [this](const std::string& method,
                                                                        const PageValue& arguments) {
        dispatcher_.onMethodCall(pageObjectId, method, arguments);
    });

    setPageView(view_.get());
    useComfort();
    setGameHome(home_.get());
    view_->setDropHandler([](const std::vector<std::string>& paths) { openDroppedPaths(paths); });
    Application* app = app_.get();
    setUiWakeup([app] { app->wakeUp(); });
    StartLibThread();
    libThreadRunning_ = true;
    // Sound off at start, as the preferences say; the page shows its switch accordingly.
    if (!currentSettings().sound) dispatcher_.onMethodCall(pageObjectId, "setMute", PageValue::array({true}));

    dataSource_ = std::make_unique<AssetSource>(findAssetPack(packFileName), folder);
    view_->addDataSource(packSourceName, dataSource_.get());

    view_->setPageWatch([this] { onPageLost(); }, [] {
        pageLoadFinished();
        sendPreferences();
    });
    // An author who rebuilds the game is offered to load it again.
    const std::string game = getString(gameFilePath);
    if (!game.empty()) view_->watchGameFile(nativePath(game), restartChangedGame, continueChangedGame);
    view_->loadUrl(pageUrl());
    markStart("page-requested");
    startUpdater();
    libThreadStarted_ = true;
}

void VnApplicationListener::useComfort() {
    auto* view = dynamic_cast<ViewGtk*>(view_.get());
    if (!view) return;
    view->setZoomPercent(currentSettings().zoom);
    view->setZoomKeys([](int direction) { stepZoom(direction); });
    setComfortHost({[view](int percent) { view->setZoomPercent(percent); },
                    [view](const std::string& html, const std::string& text) {
                        saveTranscriptFiles(view->window(), html, text);
                    },
                    [view] { return view->takeUserRequest(); }});
}

void VnApplicationListener::onUpdate() {
    if (libThreadRunning_) ::onUpdate();
}

void VnApplicationListener::onShutdown() {
    if (!libThreadStarted_) return;
    libThreadRunning_ = false;
    setPageView(nullptr);
    // The continue point is written with the stop when the library thread is idle (no
    // dialog of the game is open, no code runs); that save is the one wait added here.
    if (isGameRunning()) stopGame(true);
    // The library thread is interrupted and its waits end; while it finishes, the GTK loop
    // turns so that a box it shows meanwhile is shown and can be answered. Time spent with
    // such a box open does not count.
    auto deadline = std::chrono::steady_clock::now() + libThreadEndLimit;
    const bool ended = StopLibThread([&deadline] {
        const auto now = std::chrono::steady_clock::now();
        if (handedOverBoxOpen()) deadline = now + libThreadEndLimit;
        if (now >= deadline) return false;
        g_main_context_iteration(nullptr, TRUE);  // the 15 ms timer bounds the wait
        return true;
    });
    if (!ended) {
        // The thread may be running the engine still: the process's teardown would pull its
        // state from under it. Nothing is left to save or release.
        std::fprintf(stderr, "velnor: the game's thread did not end; the program ends without it\n");
        ::_exit(0);
    }
    destroyConfigLock();
    cleanupUpdater();
}

void VnApplicationListener::onPageLost() {
    if (!view_) return;
    if (!pageCrashes_.allowReload(PageCrashLimit::Clock::now())) {
        std::fprintf(stderr, "velnor: the page's web process ended again; it is not loaded any more\n");
        showError(velnor::tr(pageCrashedTooOften));
        return;
    }
    std::fprintf(stderr, "velnor: the page's web process ended; the page is loaded again\n");
    beginPageReload();
    view_->loadUrl(pageUrl());
}

void VnApplicationListener::executeCode(const std::string& code) { ::executeCode(code); }

bool VnApplicationListener::isTextInputFocused() { return view_ && view_->isTextInputFocused(); }

void VnApplicationListener::reloadGame() {
    if (libThreadRunning_) restartChangedGame();
}

void VnApplicationListener::toggleFullscreen() {
    if (view_) view_->toggleFullscreen();
}
