// A clock for tests that moves only when told to.
#pragma once

#include <atomic>

#include "synctable.h"

class ManualClock final : public SyncClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
    void advance(std::chrono::nanoseconds time) { now_ += time.count(); }

private:
    std::atomic<int64_t> now_{1'000'000'000'000};
};
