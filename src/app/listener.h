// The player's listener: it owns the application, the main view, the asset source, the
// page's method dispatcher and the interceptor, and starts and ends the library thread.
// Start-up (onLoaded) and shutdown (the destructor, then onShutdown) follow one fixed order.
// A page whose web process crashes is loaded again, and the game goes on where it was.
#pragma once

#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "home.h"
#include "pagehost/application.h"
#include "pagehost/interceptor.h"
#include "pagehost/pagecrash.h"

class AssetSource;

class VnApplicationListener : public Application::Listener {
public:
    VnApplicationListener();
    ~VnApplicationListener() override;
    VnApplicationListener(const VnApplicationListener&) = delete;
    VnApplicationListener& operator=(const VnApplicationListener&) = delete;

    Application& application();
    // The recent games, the open dialog and the switch to another game (after onLoaded).
    const PlayerHome* home() const { return home_.get(); }

    void onLoaded() override;
    void onUpdate() override;
    void onShutdown() override;
    void executeCode(const std::string& code) override;
    bool isTextInputFocused() override;
    void toggleFullscreen() override;
    void reloadGame() override;

private:
    std::unique_ptr<Application> app_;
    std::unique_ptr<View> view_;
    std::unique_ptr<AssetSource> dataSource_;
    MethodDispatcher dispatcher_;
    VnInterceptor interceptor_;
    // The library thread was started: onUpdate may poll it.
    bool libThreadRunning_ = false;
    // onLoaded completed: onShutdown has work to do.
    bool libThreadStarted_ = false;
    PageCrashLimit pageCrashes_;
    std::unique_ptr<PlayerHome> home_;

    // The page's web process ended: the page loads again and gets back what it showed.
    void onPageLost();
    // The text size and the transcript's save dialog on the window.
    void useComfort();
};

// The page object's id for the dispatcher.
inline constexpr uint32_t pageObjectId = 1;
