/*
 * Turns onUpdate on the calling thread and sleeps between turns until a wake-up comes or 15 ms
 * pass. The pending flag, kept under the mutex, holds a wake-up that arrives during a turn, and
 * several merge into one.
 */
#include "ui_loop.h"

#include "libthread.h"

UiLoop::UiLoop() {
    setUiWakeup([this] { wake(); });
}

UiLoop::~UiLoop() { setUiWakeup(nullptr); }

void UiLoop::wake() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    woken_.notify_one();
}

// The condition is checked after a turn and before the time, so even a zero limit gives one turn
// and one check. The limit cannot interrupt a turn that takes long.
bool UiLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        onUpdate();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, std::chrono::milliseconds(15), [this] { return pending_; });
        pending_ = false;
    }
}

void UiLoop::runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
}

// A wake-up still pending from earlier satisfies this at once.
bool UiLoop::waitForWakeup(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool woken = woken_.wait_for(lock, limit, [this] { return pending_; });
    pending_ = false;
    return woken;
}

bool UiLoop::stopGame(std::chrono::milliseconds limit) {
    return runUntil(
        [] {
            // The :: is needed: inside this class plain stopGame names the member.
            if (isGameRunning() && !stopIsPending()) ::stopGame();
            return !isGameRunning();
        },
        limit);
}

bool UiLoop::stopLibThread(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    return StopLibThread([&] {
        if (std::chrono::steady_clock::now() >= end) return false;
        onUpdate();
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, std::chrono::milliseconds(15), [this] { return pending_; });
        pending_ = false;
        return true;
    });
}
