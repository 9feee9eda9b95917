// The UI thread's loop for tests: onUpdate at once when the library thread wakes the UI for
// a page call, and otherwise every 15 ms, as the window's timer turns it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class UiLoop {
public:
    UiLoop();   // installs the wake-up (before StartLibThread)
    ~UiLoop();  // removes it
    // Turns the loop until `done` holds or `limit` has passed; true when it holds.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Turns the loop for a while (to see that something does not happen).
    void runFor(std::chrono::milliseconds time);
    // Stops the running game as closing the window does, asking again while the library
    // thread is busy, until the stop is done; false when it is not done within `limit`.
    bool stopGame(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Ends the library thread (StopLibThread), turning the loop while it finishes; false when
    // it has not ended within `limit` (it is then left running).
    bool stopLibThread(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, without turning the loop, until the library thread has handed over a page call.
    bool waitForWakeup(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void wake();
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
};
