// The library thread with the real engine on a small game, driven through the page methods
// and a recording page, with the UI thread's loop turned by the test: request priority,
// dropped requests, kept starts and stops that never block the UI side, boxes the library
// thread shows at any moment, the counter timer (on a manual clock) and the thread's end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "exchange.h"
#include "libthread.h"
#include "libthread_fixture.h"
#include "shell/config.h"
#include "shell/report.h"
#include "syncstate.h"
#include "zlt.h"

using namespace std::chrono_literals;

namespace {

const std::string gamePath = std::string(BRIDGE_GAMES_DIR) + "/clicks.zlt";
enum Action {
    actCount = 0, actMessage = 1, actBroken = 2, actFaster = 3, actStopCounting = 4, actAskOnInput = 5,
    actLoop = 6, actSleep = 7, actAsk = 8, actShowLine = 9, actMessageThenFaster = 10
};

class LibThreadTest : public LibThreadFixture {
public:
    explicit LibThreadTest(std::shared_ptr<ManualClock> manualClock = nullptr)
        : LibThreadFixture("clicks.zlt", std::move(manualClock)) {}

    void advance(std::chrono::milliseconds time) {
        clock->advance(time);
        syncTable()->clockChanged();
    }
    // Turns the UI loop until the library thread is idle; the readiness is given back for
    // the next request's own check.
    void waitIdle() {
        ASSERT_TRUE(waitFor([] { return checkForSingleEvent(evLibIsReady); }));
        runSyncEvent(evLibIsReady);
    }
    // Clicks when the library thread is idle: the click is taken.
    void clickWhenIdle(int action) {
        waitIdle();
        click(action);
    }
    size_t ticks() const { return contents("vars", "ticks"); }
    // The next tick comes exactly `due` from now on the manual clock: not a moment before.
    void expectNextTickIn(std::chrono::milliseconds due) {
        const size_t before = ticks();
        advance(due - 1ms);
        ui->runFor(30ms);
        EXPECT_EQ(ticks(), before);
        advance(1ms);
        ASSERT_TRUE(waitFor([&] { return ticks() == before + 1; }));
    }
    std::string lastMain() const { return page.lastMain(); }

    void startGame() {
        page.callMethod("restartGame");
        ASSERT_TRUE(waitFor([&] { return contents("main", "Counting") > 0; }));
    }
};

class TimedLibThreadTest : public LibThreadTest {
protected:
    TimedLibThreadTest() : LibThreadTest(std::make_shared<ManualClock>()) {}
};

}  // namespace

TEST_F(LibThreadTest, AClickRunsTheActionAndItsContentReachesThePage) {
    startGame();
    EXPECT_TRUE(isGameRunning());
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") == 1; }));
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 2") == 1; }));
    ASSERT_TRUE(until([] { executeCode("*pl 'from a link'"); },
                      [&] { return contents("main", "from a link") == 1; }));
    EXPECT_TRUE(messages().empty());
}

TEST_F(LibThreadTest, RequestsWhileAMessageIsOpenAreDroppedAndNothingBlocks) {
    startGame();
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") > 0; }));
    ASSERT_TRUE(clickUntil(actMessage, [&] { return page.count("zltMsg") == 1; }));
    EXPECT_EQ(page.last("zltMsg")->argument, "hello");

    click(actCount);
    page.callMethod("selectObject", PageValue::array({0}));
    executeCode("*pl 'dropped code'");
    page.callMethod("restartGame");  // stop and start both find the thread busy
    EXPECT_TRUE(isGameRunning());
    ui->runFor(50ms);

    page.callMethod("msgResult");
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 2") > 0; }));
    // No restart (it would have counted from 1 again) and none of the clicks made meanwhile.
    EXPECT_NE(lastMain().find("click 1"), std::string::npos);
    EXPECT_EQ(lastMain().find("click 3"), std::string::npos);
    EXPECT_EQ(contents("main", "dropped code"), 0u);
}

TEST_F(LibThreadTest, TheErrorReportWaitsForErrorResult) {
    startGame();
    ASSERT_TRUE(clickUntil(actBroken, [&] { return page.count("zltError") == 1; }));
    click(actCount);  // busy: dropped
    ui->runFor(30ms);
    page.callMethod("errorResult");
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click") > 0; }));
    EXPECT_EQ(contents("main", "click 1"), 1u);
}

TEST_F(LibThreadTest, EndingTheThreadEndsEachOfItsWaitsAndInterruptsTheGame) {
    struct Case {
        const char* name;
        std::function<void(LibThreadTest&)> makeBusy;
    };
    const Case cases[] = {
        {"a message dialog waits for its answer",
         [](LibThreadTest& t) { ASSERT_TRUE(t.clickUntil(actMessage, [&] { return t.page.count("zltMsg") == 1; })); }},
        {"an action loops for ever",
         [](LibThreadTest& t) {
             t.clickWhenIdle(actLoop);
             t.ui->runFor(100ms);
             ASSERT_FALSE(checkForSingleEvent(evLibIsReady));
         }},
        {"the game sleeps for a minute",
         [](LibThreadTest& t) {
             t.clickWhenIdle(actSleep);
             t.ui->runFor(100ms);
             ASSERT_FALSE(checkForSingleEvent(evLibIsReady));
         }},
        {"a page call waits to be made",
         [](LibThreadTest& t) {
             t.ui->waitForWakeup(0ms);
             bool pending = false;
             for (int attempt = 0; attempt < 1000 && !pending; ++attempt) {
                 t.click(actCount);
                 pending = t.ui->waitForWakeup(5ms);
             }
             ASSERT_TRUE(pending);
         }},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            page.clear();
            StartLibThread();
        }
        first = false;
        startGame();
        c.makeBusy(*this);
        if (HasFatalFailure()) return;
        page.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(ui->stopLibThread(5s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(syncTable(), nullptr);
        // The interrupted game reports nothing, and no page call is made after the end began.
        EXPECT_TRUE(page.calls().empty());
        EXPECT_EQ(contents("main", "woke up"), 0u);
        EXPECT_TRUE(messages().empty());
    }
    StartLibThread();  // for TearDown
}

TEST_F(LibThreadTest, ABusyThreadCanBeInterruptedAndTheNextRequestRunsNormally) {
    startGame();
    clickWhenIdle(actLoop);
    ui->runFor(50ms);
    ZLTInterrupt();
    ASSERT_TRUE(waitFor([&] { return page.count("zltError") == 1; }));
    EXPECT_EQ(page.last("zltError")->argument["desc"], "Interrupted!");
    page.callMethod("errorResult");
    // The interrupt was for that run only.
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") == 1; }));
}

TEST_F(LibThreadTest, AnAnswerNobodyWaitsForEndsTheLibraryThreadAndEveryRequestIsDropped) {
    startGame();
    page.callMethod("msgResult");
    ASSERT_TRUE(waitFor([&] { return libThreadEnded(); }));
    EXPECT_EQ(messages(), std::vector<std::string>{"Необработанное событие синхронизации!"});

    page.clear();
    page.callMethod("restartGame");  // neither stop nor start may wait for the ended thread
    click(actCount);
    page.callMethod("saveSlotSelected", PageValue::array({1, 2}));
    page.callMethod("runInputString");
    page.callMethod("userMenuResult", PageValue::array({1}));
    stopGame();
    runGame(gamePath);
    ui->runFor(30ms);
    EXPECT_TRUE(page.calls().empty());
    EXPECT_FALSE(startIsKept());
    EXPECT_TRUE(ui->stopLibThread());
    EXPECT_EQ(syncTable(), nullptr);
    StartLibThread();  // for TearDown
}

TEST_F(LibThreadTest, AStartWhileTheThreadIsBusyIsKeptAndPostedOnceItIsIdle) {
    startGame();
    ASSERT_TRUE(until([] { stopGame(); }, [] { return !isGameRunning(); }));
    // An unchecked request keeps the library thread busy with a page call...
    page.callMethod("runInputString");
    ASSERT_TRUE(ui->waitForWakeup());
    // ...and the start returns at once, without making that call or waiting for it.
    runGame(gamePath);
    EXPECT_TRUE(startIsKept());
    EXPECT_FALSE(isGameRunning());
    EXPECT_EQ(contents("main", "typed"), 0u);
    // The UI loop makes the call; the thread is idle again and the start goes out.
    ASSERT_TRUE(waitFor([] { return isGameRunning(); }));
    EXPECT_FALSE(startIsKept());
    EXPECT_EQ(contents("main", "typed"), 1u);
    ASSERT_TRUE(waitFor([&] { return lastMain().find("typed") == std::string::npos; }));  // started again
}

TEST_F(LibThreadTest, ARequestWrittenWhileAPageCallWaitsLeavesThatCallIntact) {
    startGame();
    page.clear();
    ui->waitForWakeup(0ms);  // forget the start's wake-ups
    // Click until one is taken, without turning the UI loop: its page call stays pending.
    bool pending = false;
    for (int attempt = 0; attempt < 1000 && !pending; ++attempt) {
        click(actCount);
        pending = ui->waitForWakeup(5ms);
    }
    ASSERT_TRUE(pending);
    // The page writes a request payload before the call is picked up.
    page.callMethod("setInputString", PageValue::array({"zltMsg"}));
    ASSERT_TRUE(waitFor([&] { return !page.calls().empty(); }));
    EXPECT_EQ(page.calls().front().function, "zltSetGroupedContent");
    EXPECT_EQ(contents("main", "click 1"), 1u);
}

TEST_F(LibThreadTest, AnInputLineEditedWhileTheInputDialogIsOpenKeepsItsOwnText) {
    startGame();
    ASSERT_TRUE(clickUntil(actAsk, [&] { return page.count("zltInput") == 1; }));
    // Both reach the library thread while the dialog is open; the edit is served after the
    // action, the answer at once.
    page.callMethod("setInputString", PageValue::array({"look"}));
    page.callMethod("inputResult", PageValue::array({"Anna"}));
    ASSERT_TRUE(waitFor([&] { return contents("main", "answer Anna") > 0; }));
    ASSERT_TRUE(clickUntil(actShowLine, [&] { return contents("main", "line ") > 0; }));
    EXPECT_NE(lastMain().find("line look"), std::string::npos) << lastMain();
    EXPECT_TRUE(messages().empty());
}

TEST_F(LibThreadTest, AStartKeptWhileADialogIsOpenGoesOutWhenTheDialogIsClosed) {
    startGame();
    ASSERT_TRUE(clickUntil(actAskOnInput, [&] { return contents("main", "ask on input") > 0; }));
    ASSERT_TRUE(until([] { stopGame(); }, [] { return !isGameRunning(); }));
    // With no game running the start waits for the library thread, which opens a message
    // meanwhile: the start is kept, and the UI loop goes on turning.
    page.callMethod("runInputString");
    ASSERT_TRUE(ui->waitForWakeup());
    runGame(gamePath);
    ASSERT_TRUE(waitFor([&] { return page.count("zltMsg") == 1; }));
    ui->runFor(50ms);
    EXPECT_FALSE(isGameRunning());
    EXPECT_TRUE(startIsKept());
    page.callMethod("msgResult");
    ASSERT_TRUE(waitFor([] { return isGameRunning(); }));
    ASSERT_TRUE(waitFor([&] { return lastMain().rfind("Counting", 0) == 0 && lastMain().find('\n') == std::string::npos; }));
}

TEST_F(LibThreadTest, ARestartPostsTheStopAndKeepsTheStartUntilTheStopIsDone) {
    startGame();
    // No counter: a tick served when the restart comes would find the thread busy and drop
    // the restart.
    clickWhenIdle(actStopCounting);
    // A tick asked for just before the counter stopped may still be served when the restart
    // comes; a restart that finds the thread busy is dropped, so it is asked again until taken.
    for (int tries = 0; tries < 50; ++tries) {
        waitIdle();
        page.clear();
        page.callMethod("restartGame");  // returns at once; the game counts as running meanwhile
        if (stopIsPending()) break;
    }
    EXPECT_TRUE(isGameRunning());
    EXPECT_TRUE(stopIsPending());
    EXPECT_TRUE(startIsKept());
    // Requests of the page while the stop is under way are dropped, also once the library
    // thread is idle again before the kept start has gone out.
    executeCode("*pl 'during the stop'");
    // Without a turn of the UI loop: the stop is served and the thread idle, the start kept.
    for (int wait = 0; wait < 10000 && !syncTable()->isSet(evLibIsReady); ++wait) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(syncTable()->isSet(evGameStopped));
    click(actCount);
    ASSERT_TRUE(waitFor([&] { return contents("main", "Counting") == 1; }));
    EXPECT_FALSE(stopIsPending());
    EXPECT_FALSE(startIsKept());
    EXPECT_TRUE(isGameRunning());
    EXPECT_EQ(contents("main", "during the stop"), 0u);
    EXPECT_EQ(contents("main", "click"), 0u);
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") == 1; }));
}

// A box the library thread shows (here: the test box, held open by the message sink until
// the test closes it) at each moment where the UI side once waited for the library thread:
// the UI side goes on turning and taking the page's calls while the box is open, and once
// it is closed the game goes on.
TEST_F(LibThreadTest, ABoxOfTheLibraryThreadAtAnyMomentLeavesTheUiSideFree) {
    struct Case {
        const char* point;
        bool startFirst;  // the game runs before the box is raised
        std::function<void(LibThreadTest&)> raise;  // makes the library thread reach the point
        std::function<void(LibThreadTest&)> whileOpen;  // the UI side, with the box open
        size_t startsAfter;  // the game's first texts the page has seen when done
    };
    const auto restart = [](LibThreadTest& t) {
        t.waitIdle();
        t.page.callMethod("restartGame");
    };
    const auto nothing = [](LibThreadTest&) {};
    const Case cases[] = {
        {"thread-start", false, nothing,
         [](LibThreadTest& t) {
             t.page.callMethod("restartGame");
             EXPECT_TRUE(startIsKept());
         },
         1},
        {"page-call", false, restart,
         [](LibThreadTest& t) {
             t.page.callMethod("restartGame");  // the first start is being served: dropped
             t.click(actCount);
         },
         1},
        {"stop", true, restart,
         [](LibThreadTest&) {
             EXPECT_TRUE(isGameRunning());
             EXPECT_TRUE(stopIsPending());
             EXPECT_TRUE(startIsKept());
         },
         2},
        {"restart", true, restart,
         [](LibThreadTest& t) {
             ASSERT_TRUE(t.waitFor([] { return !isGameRunning(); }));  // the stop was done
             EXPECT_TRUE(startIsKept());
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(ui->stopLibThread());
        page.clear();
        std::mutex boxMutex;
        std::condition_variable boxChanged;
        bool open = false, closed = false;
        setReporter([&](const std::string& text, const std::string&) {
            std::unique_lock lock(boxMutex);
            if (text != std::string("Проверочное сообщение в точке ") + c.point) {
                errors.push_back(text);
                return;
            }
            open = true;
            boxChanged.notify_all();
            boxChanged.wait(lock, [&] { return closed; });
        });
        const auto isOpen = [&] {
            std::lock_guard lock(boxMutex);
            return open;
        };
        setenv("VELNOR_TEST_BOX_AT", c.point, 1);
        StartLibThread();
        unsetenv("VELNOR_TEST_BOX_AT");
        if (c.startFirst) startGame();
        c.raise(*this);
        ASSERT_TRUE(waitFor(isOpen));
        c.whileOpen(*this);
        ui->runFor(50ms);
        {
            std::lock_guard lock(boxMutex);
            closed = true;
        }
        boxChanged.notify_all();
        ASSERT_TRUE(waitFor([&] { return contents("main", "Counting") == c.startsAfter; }));
        ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") == 1; }));
        EXPECT_TRUE(errors.empty());
        ASSERT_TRUE(ui->stopLibThread());
        setReporter(nullptr);
        StartLibThread();  // for the next case, and TearDown
    }
}

TEST_F(LibThreadTest, ABoxShownWhileTheThreadEndsIsAnsweredFromTheTurningUiLoop) {
    startGame();
    ASSERT_TRUE(ui->stopLibThread());
    std::mutex boxMutex;
    std::condition_variable boxChanged;
    bool open = false, closed = false;
    setReporter([&](const std::string&, const std::string&) {
        std::unique_lock lock(boxMutex);
        open = true;
        boxChanged.wait(lock, [&] { return closed; });
    });
    setenv("VELNOR_TEST_BOX_AT", "close", 1);
    StartLibThread();
    unsetenv("VELNOR_TEST_BOX_AT");
    startGame();
    waitIdle();
    stopGame();
    EXPECT_TRUE(stopIsPending());
    int turnsWithTheBoxOpen = 0;
    int turns = 0;
    const bool ended = StopLibThread([&] {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(boxMutex);
        if (open && !closed && ++turnsWithTheBoxOpen == 3) {
            closed = true;  // the user answers it
            boxChanged.notify_all();
        }
        return ++turns < 5000;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(turnsWithTheBoxOpen, 3);
    EXPECT_EQ(syncTable(), nullptr);
    setReporter(nullptr);
    StartLibThread();  // for TearDown
}

TEST_F(TimedLibThreadTest, TheCounterRunsAnIntervalAfterTheStartAndThenEveryInterval) {
    startGame();
    expectNextTickIn(500ms);
    advance(500ms);
    ASSERT_TRUE(waitFor([&] { return ticks() == 2; }));
    EXPECT_EQ(contents("vars", "ticks 2"), 1u);
}

TEST_F(TimedLibThreadTest, ABusyStretchOfThreeIntervalsGivesOneCounterRun) {
    startGame();
    ASSERT_TRUE(clickUntil(actMessage, [&] { return page.count("zltMsg") == 1; }));
    advance(1600ms);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 0u);
    page.callMethod("msgResult");
    ASSERT_TRUE(waitFor([&] { return ticks() == 1; }));
    expectNextTickIn(400ms);  // the period's grid goes on: next at 2000
}

TEST_F(TimedLibThreadTest, PendingRequestsAreServedBeforeAPendingTick) {
    startGame();
    ASSERT_TRUE(clickUntil(actMessage, [&] { return page.count("zltMsg") == 1; }));
    advance(600ms);
    page.callMethod("runInputString");
    page.callMethod("msgResult");
    ASSERT_TRUE(waitFor([&] { return ticks() == 1 && contents("main", "typed") == 1; }));
    const auto calls = page.callsOf("zltSetGroupedContent");
    size_t typedAt = 0, tickAt = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].argument.contains("main") && calls[i].argument["main"].get<std::string>().find("typed") != std::string::npos) typedAt = i;
        if (calls[i].argument.contains("vars")) tickAt = i;
    }
    EXPECT_LT(typedAt, tickAt);
}

TEST_F(TimedLibThreadTest, ANewIntervalRearmsARunningTimerAtOnce) {
    startGame();
    advance(300ms);
    ASSERT_TRUE(clickUntil(actFaster, [&] { return syncTable()->timerState().period == 200ms; }));
    expectNextTickIn(200ms);

    // An interval of 0 fires once, at once, and never again.
    ASSERT_TRUE(clickUntil(actStopCounting, [&] { return ticks() == 2; }));
    advance(10s);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 2u);
}

TEST_F(TimedLibThreadTest, ACancelledTimerStaysCancelledUntilTheSlotDialogIsClosed) {
    startGame();
    page.callMethod("loadGame");  // the library thread stops the timer
    ASSERT_TRUE(waitFor([] { return !isTimerArmed(); }));
    EXPECT_FALSE(syncTable()->timerState().active);
    ASSERT_TRUE(clickUntil(actFaster, [&] { return timerInterval == 200; }));
    EXPECT_FALSE(syncTable()->timerState().active);
    advance(5s);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 0u);

    page.callMethod("saveSlotSelected", PageValue::array({-1, 1}));  // cancelled: a full interval
    ASSERT_TRUE(waitFor([] { return isTimerArmed(); }));
    expectNextTickIn(200ms);
}

TEST_F(TimedLibThreadTest, ATickDueWhenTheSlotDialogOpensDoesNotRunWhileItIsOpen) {
    startGame();
    ASSERT_TRUE(clickUntil(actMessage, [&] { return page.count("zltMsg") == 1; }));
    advance(600ms);  // a tick falls due while the library thread waits for the message
    page.callMethod("saveGame");
    page.callMethod("msgResult");
    waitIdle();
    EXPECT_EQ(ticks(), 0u);
    EXPECT_FALSE(syncTable()->timerState().active);
    advance(5s);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 0u);

    page.callMethod("saveSlotSelected", PageValue::array({-1, 0}));
    ASSERT_TRUE(waitFor([] { return isTimerArmed(); }));
    advance(500ms);
    ASSERT_TRUE(waitFor([&] { return ticks() == 1; }));
}

TEST_F(TimedLibThreadTest, ASlotDialogOpenedWhileARequestChangesTheIntervalKeepsTheCounterStopped) {
    startGame();
    // The request waits in its message, so the slot dialog's stop is asked for before the
    // request goes on to give the running timer a new interval.
    ASSERT_TRUE(clickUntil(actMessageThenFaster, [&] { return page.count("zltMsg") == 1; }));
    page.callMethod("loadGame");
    page.callMethod("msgResult");
    waitIdle();
    EXPECT_EQ(timerInterval, 200);
    EXPECT_FALSE(syncTable()->timerState().active);
    advance(5s);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 0u);

    page.callMethod("saveSlotSelected", PageValue::array({-1, 1}));
    ASSERT_TRUE(waitFor([] { return isTimerArmed(); }));
    expectNextTickIn(200ms);
}

TEST_F(TimedLibThreadTest, OpeningAMissingSlotStartsTheStoppedCounterAgain) {
    startGame();
    page.callMethod("loadGame");
    ASSERT_TRUE(waitFor([] { return !isTimerArmed(); }));
    page.callMethod("saveSlotSelected", PageValue::array({4, 1}));  // no such file
    ASSERT_TRUE(waitFor([&] { return isTimerArmed(); }));
    advance(500ms);
    ASSERT_TRUE(waitFor([&] { return ticks() == 1; }));
}

TEST_F(TimedLibThreadTest, StoppingTheGameStopsTheCounter) {
    startGame();
    ASSERT_TRUE(until([] { stopGame(); }, [] { return !isGameRunning(); }));
    EXPECT_FALSE(syncTable()->timerState().active);
    executeCode("*pl 'not running'");  // dropped: no game runs
    advance(2s);
    ui->runFor(30ms);
    EXPECT_EQ(ticks(), 0u);
    EXPECT_EQ(contents("main", "not running"), 0u);
}
