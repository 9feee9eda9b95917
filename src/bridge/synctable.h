// The sync object table through which the UI thread and the library thread meet: a fixed
// array of auto-reset events, one of which is a periodic timer of the synchronisation kind.
//
// Invariants:
// - every object holds at most one pending signal; a successful wait consumes it;
// - the timer, once due, holds one pending signal however many periods pass unwatched;
//   consuming it schedules the next due time on the period's grid, after now; a zero
//   period never repeats, a due time of zero (or in the past) is due at once;
// - waits sleep on one condition variable and never poll; the timer's due time bounds
//   the sleep only when the timer is among the awaited objects;
// - after close() a wait that finds none of its objects signalled returns noObject
//   instead of sleeping, so no one waits for a thread that has ended;
// - after endWaits() the same holds (and sleepFor() returns at once), but the table is not
//   closed: the library thread, asked to end, still runs and closes it itself.
//
// The clock is injectable so that timer behaviour can be checked without real time passing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A monotonic clock. The table reads it for the timer; tests substitute a manual one.
class SyncClock {
public:
    virtual ~SyncClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

// std::chrono::steady_clock.
class SteadySyncClock final : public SyncClock {
public:
    std::chrono::nanoseconds now() const override;
};

// The clock the bridge uses for the timer and the elapsed-time query; steady by default.
std::shared_ptr<const SyncClock> bridgeClock();
// Replaces it (tests); takes effect for tables created afterwards and for clockMs().
void setBridgeClock(std::shared_ptr<const SyncClock> clock);

class SyncTable {
public:
    static constexpr int noObject = -1;

    struct TimerState {
        bool active = false;       // will fall due (again)
        bool signalled = false;    // a signal is pending now
        std::chrono::nanoseconds due{0};
        std::chrono::nanoseconds period{0};
    };

    SyncTable(int objectCount, int timerIndex, std::shared_ptr<const SyncClock> clock);
    SyncTable(const SyncTable&) = delete;
    SyncTable& operator=(const SyncTable&) = delete;

    int size() const { return static_cast<int>(signalled_.size()); }

    // Sets an event's signal. False for the timer or an index outside the table.
    bool signal(int index);
    // Whether the object holds a signal now, without consuming it (diagnostics, benchmarks).
    bool isSet(int index);
    // Consumes the object's signal if it has one; never waits.
    bool tryConsume(int index);
    // Waits for any of the objects whose bits are set in `mask` and consumes the signal of
    // the lowest signalled one, returning its index. noObject after close() when none of
    // them is signalled.
    int waitAny(uint64_t mask);
    // waitAny with a zero timeout: noObject at once when none of them is signalled.
    int tryAny(uint64_t mask);
    // waitAny over one object: true when its signal was consumed.
    bool wait(int index);

    // Arms the timer: first due `due` after now, then every `period` (zero: never again).
    // Arming withdraws a signal that is pending. False for a negative due time or period.
    bool setTimer(std::chrono::nanoseconds due, std::chrono::nanoseconds period);
    // Deactivates the timer; a signal that is already pending stays.
    void cancelTimer();
    TimerState timerState();

    // Sleeps for `time` of real time; returns early, with false, once endWaits() or close()
    // has been called (also when that happened before the call), or when `stopEarly` says
    // so: it is asked at the start and whenever the waiters are woken (clockChanged()).
    bool sleepFor(std::chrono::nanoseconds time, const std::function<bool()>& stopEarly = {});

    // Wakes every waiter to look at the clock again (after a manual clock has moved).
    void clockChanged();
    // From now on, waits that find nothing signalled return noObject at once.
    void close();
    bool closed() const;
    // From now on no wait sleeps: waits that find nothing signalled return noObject, and
    // sleeps end (the end of the library thread was asked for).
    void endWaits();
    bool waitsEnded() const;

private:
    // Moves a due timer's signal into its pending flag. Called with the lock held.
    void updateTimer(std::chrono::nanoseconds now);
    bool isSignalled(int index) const;
    void consume(int index);
    // The lowest signalled object of `mask`, consumed; noObject if none. Lock held.
    int takeLowest(uint64_t mask, bool watchesTimer);

    std::shared_ptr<const SyncClock> clock_;
    const int timerIndex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> signalled_;
    bool timerActive_ = false;
    std::chrono::nanoseconds timerDue_{0};
    std::chrono::nanoseconds timerPeriod_{0};
    bool closed_ = false;
    bool waitsEnded_ = false;
};
