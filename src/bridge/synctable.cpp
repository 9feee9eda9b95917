// The sync object table: events and the synchronisation timer on one mutex and one
// condition variable (see synctable.h for the invariants).
#include "synctable.h"

#include <utility>

namespace {

// Guards the pointer in clockSlot(), not the clock it points to. bridgeClock() returns a copy, so
// a clock that is replaced lives on for as long as someone still holds it.
std::mutex clockMutex;

std::shared_ptr<const SyncClock>& clockSlot() {
    static std::shared_ptr<const SyncClock> clock = std::make_shared<SteadySyncClock>();
    return clock;
}

}  // namespace

std::chrono::nanoseconds SteadySyncClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<const SyncClock> bridgeClock() {
    std::lock_guard lock(clockMutex);
    return clockSlot();
}

// Null puts a fresh steady clock back.
void setBridgeClock(std::shared_ptr<const SyncClock> clock) {
    std::lock_guard lock(clockMutex);
    clockSlot() = clock ? std::move(clock) : std::make_shared<SteadySyncClock>();
}

SyncTable::SyncTable(int objectCount, int timerIndex, std::shared_ptr<const SyncClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadySyncClock>()),
      timerIndex_(timerIndex),
      signalled_(static_cast<size_t>(objectCount), false) {}

// The flag changes under the mutex, so a waiter can't miss it between its check and its sleep. All
// waiters are woken because they share one condition variable, and a single wake-up could go to
// one whose mask lacks this index.
bool SyncTable::signal(int index) {
    if (index < 0 || index >= size() || index == timerIndex_) return false;
    {
        std::lock_guard lock(mutex_);
        signalled_[static_cast<size_t>(index)] = true;
    }
    changed_.notify_all();
    return true;
}

// Lock held. Nothing fires the timer by itself: a due time turns into a signal only when a caller
// looks here.
void SyncTable::updateTimer(std::chrono::nanoseconds now) {
    if (!timerActive_ || now < timerDue_) return;
    signalled_[static_cast<size_t>(timerIndex_)] = true;
    if (timerPeriod_.count() > 0) {
        // The next point of the period's grid after now: periods that passed unwatched
        // leave the one signal set above.
        const auto periodsPassed = (now - timerDue_) / timerPeriod_ + 1;
        // With due 100, period 30 and now 175, 75 / 30 + 1 gives 3 periods, so the next due time
        // is 190. At now 100 exactly it is 130, always later than now.
        timerDue_ += periodsPassed * timerPeriod_;
    } else {
        timerActive_ = false;
    }
}

// No range check here: callers pass a valid index and hold the lock.
bool SyncTable::isSignalled(int index) const {
    return signalled_[static_cast<size_t>(index)];
}

void SyncTable::consume(int index) {
    signalled_[static_cast<size_t>(index)] = false;
}

bool SyncTable::isSet(int index) {
    if (index < 0 || index >= size()) return false;
    std::lock_guard lock(mutex_);
    if (index == timerIndex_) updateTimer(clock_->now());
    return isSignalled(index);
}

bool SyncTable::tryConsume(int index) {
    if (index < 0 || index >= size()) return false;
    std::lock_guard lock(mutex_);
    if (index == timerIndex_) updateTimer(clock_->now());
    if (!isSignalled(index)) return false;
    consume(index);
    return true;
}

// Lower indexes win, and the other signals stay for later calls: with 1 and 3 both signalled and
// awaited, 1 is returned and 3 remains pending.
int SyncTable::takeLowest(uint64_t mask, bool watchesTimer) {
    if (watchesTimer) updateTimer(clock_->now());
    for (int index = 0; index < size() && index < 64; ++index) {
        if ((mask >> index) & 1 && isSignalled(index)) {
            consume(index);
            return index;
        }
    }
    return noObject;
}

namespace {
// Drops bits beyond the table; size 5 keeps bits 0 to 4. Shifting by 64 would be undefined, hence
// the test.
uint64_t withinTable(uint64_t mask, int size) {
    return size < 64 ? mask & ((uint64_t{1} << size) - 1) : mask;
}
bool includes(uint64_t mask, int index) { return index >= 0 && index < 64 && (mask >> index) & 1; }
}  // namespace

int SyncTable::waitAny(uint64_t mask) {
    mask = withinTable(mask, size());
    if (mask == 0) return noObject;
    const bool watchesTimer = includes(mask, timerIndex_);
    std::unique_lock lock(mutex_);
    for (;;) {
        const int index = takeLowest(mask, watchesTimer);
        // The flags are tested after takeLowest(), so a signal already pending is still delivered
        // once the table is closed or waits have ended.
        if (index != noObject || closed_ || waitsEnded_) return index;
        if (watchesTimer && timerActive_) {
            // Sleep until the timer falls due (by the table's clock) or something changes.
            changed_.wait_for(lock, timerDue_ - clock_->now());
        } else {
            changed_.wait(lock);
        }
    }
}

int SyncTable::tryAny(uint64_t mask) {
    mask = withinTable(mask, size());
    std::lock_guard lock(mutex_);
    return takeLowest(mask, includes(mask, timerIndex_));
}

// The range check keeps the shift defined. An index below 64 but outside the table is masked out
// in waitAny(), which gives false without sleeping.
bool SyncTable::wait(int index) {
    if (index < 0 || index >= 64) return false;
    return waitAny(uint64_t{1} << index) == index;
}

bool SyncTable::setTimer(std::chrono::nanoseconds due, std::chrono::nanoseconds period) {
    if (due.count() < 0 || period.count() < 0 || timerIndex_ < 0 || timerIndex_ >= size()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        consume(timerIndex_);
        timerActive_ = true;
        timerDue_ = clock_->now() + due;
        timerPeriod_ = period;
    }
    // A waiter sleeping toward an older due time must take the new one.
    changed_.notify_all();
    return true;
}

void SyncTable::cancelTimer() {
    std::lock_guard lock(mutex_);
    // A period that fell due before the cancel still leaves its signal.
    updateTimer(clock_->now());
    timerActive_ = false;
}

SyncTable::TimerState SyncTable::timerState() {
    std::lock_guard lock(mutex_);
    updateTimer(clock_->now());
    // After a one-shot timer has fired, due still holds its old time and active is false.
    return {timerActive_, isSignalled(timerIndex_), timerDue_, timerPeriod_};
}

// Passing through the mutex lets a waiter that has just read the old clock fall asleep first, so
// the notification reaches it.
void SyncTable::clockChanged() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void SyncTable::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool SyncTable::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// True when the whole time passed. `stopEarly` runs with the mutex held, so it must not call this
// table's locking methods; a signal() also makes it run again.
bool SyncTable::sleepFor(std::chrono::nanoseconds time, const std::function<bool()>& stopEarly) {
    // Real time, not the table's clock: a game's sleep is the user's wait.
    const auto end = std::chrono::steady_clock::now() + time;
    std::unique_lock lock(mutex_);
    return !changed_.wait_until(lock, end, [&] { return closed_ || waitsEnded_ || (stopEarly && stopEarly()); });
}

void SyncTable::endWaits() {
    {
        std::lock_guard lock(mutex_);
        waitsEnded_ = true;
    }
    changed_.notify_all();
}

bool SyncTable::waitsEnded() const {
    std::lock_guard lock(mutex_);
    return waitsEnded_;
}
