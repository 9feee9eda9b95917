// The sync table: auto-reset events, the lowest index first, and the synchronisation timer
// on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "exchange.h"
#include "manual_clock.h"
#include "synctable.h"

using namespace std::chrono_literals;

namespace {

// Bits 0 to 16, one for each object index: (1 << 17) - 1 = 131071. Waits with this mask leave
// evJsCallPending alone.
constexpr uint64_t all17 = (uint64_t{1} << 17) - 1;

// Every test gets a fresh clock and table. The clock is declared first because members are built
// in declaration order and the table's initialiser uses it.
class SyncTableTest : public testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    SyncTable table{syncObjectCount, evTimer, clock};

    // Moves the clock first and tells the table second, so that a thread asleep in the table looks
    // at the new time.
    void advance(std::chrono::milliseconds time) {
        clock->advance(time);
        table.clockChanged();
    }
};

}  // namespace

TEST_F(SyncTableTest, EventsAreAutoResetAndHoldOneSignal) {
    EXPECT_FALSE(table.tryConsume(evExecuteAction));
    EXPECT_TRUE(table.signal(evExecuteAction));
    EXPECT_TRUE(table.signal(evExecuteAction));  // merged with the first
    EXPECT_TRUE(table.tryConsume(evExecuteAction));
    EXPECT_FALSE(table.tryConsume(evExecuteAction));
    EXPECT_FALSE(table.signal(evTimer));  // the timer is not an event
    // Indexes run from 0 to syncObjectCount - 1, so this is the first one out of range.
    EXPECT_FALSE(table.signal(syncObjectCount));
}

// The signals are set in another order than they are served: evInputStringEntered comes before
// evRunGame here but is returned after it. Each wait finds something already set, so the test
// thread does not block.
TEST_F(SyncTableTest, WaitAnyServesTheLowestSignalledIndexFirst) {
    table.setTimer(0ms, 0ms);  // due at once
    table.signal(evInputStringEntered);
    table.signal(evRunGame);
    table.signal(evJsCallPending);  // outside the awaited objects
    EXPECT_EQ(table.waitAny(all17), evRunGame);
    EXPECT_EQ(table.waitAny(all17), evInputStringEntered);
    EXPECT_EQ(table.waitAny(all17), evTimer);
    EXPECT_EQ(table.tryAny(all17), SyncTable::noObject);  // never waits
    EXPECT_TRUE(table.tryConsume(evJsCallPending));
    table.signal(evSaveGame);
    table.signal(evMute);
    EXPECT_EQ(table.tryAny(all17), evMute);
    EXPECT_TRUE(table.isSet(evSaveGame));  // looking does not consume
    EXPECT_EQ(table.tryAny(all17), evSaveGame);
}

// The -1 still standing after 20 ms shows that no wait has returned. A waiter that starts late
// does no harm, since the signal is held until it is taken.
TEST_F(SyncTableTest, AWaiterWakesForASignalFromAnotherThread) {
    std::atomic<int> woken{-1};
    std::thread waiter([&] { woken = table.waitAny(all17); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken, -1);
    table.signal(evSelectObject);
    waiter.join();
    EXPECT_EQ(woken, evSelectObject);
}

// 499 + 1 reaches the due time of 500 ms; the next signal belongs to 1000 ms.
TEST_F(SyncTableTest, TheTimerFallsDueAfterItsDueTimeAndThenEveryPeriod) {
    table.setTimer(500ms, 500ms);
    advance(499ms);
    EXPECT_FALSE(table.tryConsume(evTimer));
    advance(1ms);
    EXPECT_TRUE(table.tryConsume(evTimer));
    EXPECT_FALSE(table.tryConsume(evTimer));
    advance(500ms);
    EXPECT_TRUE(table.tryConsume(evTimer));
}

// The points at 500, 1000 and 1500 ms merge into one signal. The next is 2000, not 2200, because
// periods count from the arming and not from the moment the signal was taken.
TEST_F(SyncTableTest, PeriodsPassedUnwatchedLeaveOneSignalAndKeepTheGrid) {
    table.setTimer(500ms, 500ms);
    advance(1700ms);  // three periods fell due
    EXPECT_TRUE(table.tryConsume(evTimer));
    EXPECT_FALSE(table.tryConsume(evTimer));
    advance(299ms);  // 1999: the next point of the grid is 2000
    EXPECT_FALSE(table.tryConsume(evTimer));
    advance(1ms);
    EXPECT_TRUE(table.tryConsume(evTimer));
}

// With a zero period the timer is no longer active once it has fired, however far the clock then
// moves.
TEST_F(SyncTableTest, AZeroDueTimeFiresOnceAtOnceAndAZeroPeriodNeverRepeats) {
    table.setTimer(0ms, 0ms);
    EXPECT_TRUE(table.tryConsume(evTimer));
    advance(10s);
    EXPECT_FALSE(table.tryConsume(evTimer));
    EXPECT_FALSE(table.timerState().active);

    table.setTimer(100ms, 0ms);
    advance(100ms);
    EXPECT_TRUE(table.tryConsume(evTimer));
    advance(1s);
    EXPECT_FALSE(table.tryConsume(evTimer));
}

// Arming again at 400 ms moves the due time from 500 to 900, so 800 finds nothing and 900 falls
// due. Cancelling stops the later periods only, while a new arming also drops a signal not yet
// taken.
TEST_F(SyncTableTest, ArmingRestartsTheCountAndCancellingKeepsAPendingSignal) {
    table.setTimer(500ms, 500ms);
    advance(400ms);
    table.setTimer(500ms, 500ms);  // counts from now again
    advance(400ms);
    EXPECT_FALSE(table.tryConsume(evTimer));
    advance(100ms);
    table.cancelTimer();  // the period that fell due stays pending
    EXPECT_TRUE(table.tryConsume(evTimer));
    advance(5s);
    EXPECT_FALSE(table.tryConsume(evTimer));

    table.setTimer(100ms, 100ms);
    advance(100ms);
    table.setTimer(100ms, 100ms);  // arming withdraws the pending signal
    EXPECT_FALSE(table.tryConsume(evTimer));
    // A negative due time is refused.
    EXPECT_FALSE(table.setTimer(-1ms, 0ms));
}

// The waiter may begin its wait before or after the step to 499 ms; either way the due time stays
// at 500, and only the last millisecond wakes it.
TEST_F(SyncTableTest, AWaiterSleepsUntilTheTimerFallsDue) {
    table.setTimer(500ms, 500ms);
    std::atomic<int> woken{-1};
    std::thread waiter([&] { woken = table.waitAny(all17); });
    advance(499ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken, -1);
    advance(1ms);
    waiter.join();
    EXPECT_EQ(woken, evTimer);
}

TEST(SyncTableRealClock, TheTimerWakesAWaiterInRealTime) {
    // Nobody calls clockChanged here, so the waiter has to wake by itself when the time has
    // passed.
    SyncTable table(syncObjectCount, evTimer, std::make_shared<SteadySyncClock>());
    table.setTimer(30ms, 0ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(table.waitAny(uint64_t{1} << evTimer), evTimer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// Closing ends a wait that has nothing to take but does not drop signals: evGameStopped, set
// afterwards, is taken once, and the second wait returns false instead of blocking.
TEST_F(SyncTableTest, AClosedTableEndsWaitsThatFindNothing) {
    std::atomic<int> woken{0};
    std::thread waiter([&] { woken = table.waitAny(uint64_t{1} << evLibIsReady); });
    std::this_thread::sleep_for(10ms);
    table.close();
    waiter.join();
    EXPECT_EQ(woken, SyncTable::noObject);
    table.signal(evGameStopped);  // a signal still set is still served
    EXPECT_TRUE(table.wait(evGameStopped));
    EXPECT_FALSE(table.wait(evGameStopped));
}

// The start values matter: woken begins at -2 and sleptFully at true, so the later checks see what
// the threads stored. Both threads have to be joined before those values are read.
TEST_F(SyncTableTest, EndingTheWaitsWakesAWaiterAndASleeperButLeavesSignalsAndTheTableOpen) {
    std::atomic<int> woken{-2};
    std::atomic<bool> sleptFully{true};
    std::thread waiter([&] { woken = table.waitAny(uint64_t{1} << evMsgClosed); });
    std::thread sleeper([&] { sleptFully = table.sleepFor(60s); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken, -2);  // both still asleep
    const auto start = std::chrono::steady_clock::now();
    table.endWaits();
    waiter.join();
    sleeper.join();
    // Far below the 60 s asked for, so the sleeper was woken and did not run out its time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(woken, SyncTable::noObject);
    EXPECT_FALSE(sleptFully);
    EXPECT_TRUE(table.waitsEnded());
    EXPECT_FALSE(table.closed());  // the library thread closes it when it has ended
    // Later waits do not sleep either, but a signal that is there is still taken.
    EXPECT_FALSE(table.sleepFor(60s));
    EXPECT_TRUE(table.signal(evShutdown));
    EXPECT_EQ(table.waitAny(all17), evShutdown);
    EXPECT_EQ(table.waitAny(all17), SyncTable::noObject);
}

TEST(SyncTableRealClock, ASleepThatNobodyEndsLastsItsTime) {
    SyncTable table{syncObjectCount, evTimer, nullptr};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(table.sleepFor(40ms));
    // Only a lower bound is checked, as a busy machine may sleep longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}
