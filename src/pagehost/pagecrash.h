// How often the page may be loaded again after its web process ended unexpectedly: after
// each crash, unless this is the third within a minute; then the player stops trying for
// good (a page that crashes again and again would otherwise load for ever).
#pragma once

#include <chrono>
#include <deque>
#include "shell/i18n.h"

class PageCrashLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageCrashLimit(int limit = 3, Clock::duration window = std::chrono::minutes(1));

    // Counts a crash at `now`; true when the page is to be loaded again.
    bool allowReload(Clock::time_point now);
    bool gaveUp() const { return gaveUp_; }

private:
    const int limit_;
    const Clock::duration window_;
    std::deque<Clock::time_point> crashes_;  // within the window, oldest first
    bool gaveUp_ = false;
};

// The message shown when the player stops loading the page again.
inline constexpr const char* pageCrashedTooOften =
    velnor::trMark("Страница игры трижды за минуту завершилась аварийно, и Velnor больше не загружает её. "
                   "Закройте окно и запустите игру снова.");
