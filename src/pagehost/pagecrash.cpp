// Counting the page's crashes within a sliding window.
#include "pagecrash.h"

PageCrashLimit::PageCrashLimit(int limit, Clock::duration window) : limit_(limit), window_(window) {}

bool PageCrashLimit::allowReload(Clock::time_point now) {
    if (gaveUp_) return false;
    while (!crashes_.empty() && now - crashes_.front() >= window_) crashes_.pop_front();
    // With the defaults, crashes at 0, 30 and 60 s still allow a reload: the first, exactly one
    // window old, was dropped above, leaving two.
    crashes_.push_back(now);
    if (static_cast<int>(crashes_.size()) >= limit_) gaveUp_ = true;
    return !gaveUp_;
}
