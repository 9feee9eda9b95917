// The page object's methods on the UI thread, against a sync table with no library thread
// behind it: what each posts, what it drops, and its messages.
#include <gtest/gtest.h>

#include <mutex>

#include "dispatcher.h"
#include "exchange.h"
#include "libthread.h"
#include "protocol/protocol.h"
#include "recording_page.h"
#include "shell/config.h"
#include "shell/report.h"
#include "syncstate.h"

namespace {

// Calls the page methods directly on the test's own thread and then reads back what they left
// behind: signals through signalled(), payloads through the takeShared functions, message boxes
// through the captured reporter and page calls through the recording page. The fixture plays the
// library thread's part, with idle() announcing readiness and the takes consuming requests.
// Config, reporter, sync table, timer and page view are shared by the process, so they are
// prepared afresh before each test. A test looks at signals before payloads, because taking a
// payload also withdraws a signal still pending for it.
class MethodsTest : public testing::Test {
protected:
    // Declared before page, which is constructed from it; members are initialised in declaration
    // order.
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> boxes;  // (text, caption)

    void SetUp() override {
        initConfigLock();
        // The slot list test relies on this count: it expects five entries in the dialog's
        // "slots".
        setInt(saveSlotCount, 5);
        setString(saveDir, testing::TempDir() + "no-such-save-folder");
        // The callback captures the fixture, so it must be replaced before the fixture is
        // destroyed; TearDown does that.
        setReporter([this](const std::string& text, const std::string& caption) {
            std::lock_guard lock(mutex);
            boxes.emplace_back(text, caption);
        });
        // A table of its own for each test keeps unread signals and payloads from reaching the
        // next one.
        installSyncTable(std::make_unique<SyncTable>(syncObjectCount, evTimer, bridgeClock()));
        cancelTimer();  // the timer's state is the process's; an earlier test may have armed it
        // Object id 1 is the one call() uses. Calls under another id find no methods.
        dispatcher.bindJsMethods(1);
        setPageView(&page);
    }
    // The page view and the reporter both lead back into this fixture, so neither may stay
    // installed after it is gone.
    void TearDown() override {
        setPageView(nullptr);
        removeSyncTable();
        setReporter(nullptr);
    }

    // The default is an empty array, which the methods see as a call with no arguments.
    void call(const std::string& method, PageValue arguments = PageValue::array()) {
        dispatcher.onMethodCall(1, method, arguments);
    }
    // The signal stays set until something consumes it. A checked request takes it when it posts,
    // so one idle() covers one such request.
    void idle() { syncTable()->signal(evLibIsReady); }
    // The events signalled since the last look, consumed.
    std::vector<int> signalled() {
        // The result is in ascending event index, not in posting order, and expected lists must be
        // written that way. Looking consumes, so a second look shows only what was signalled in
        // between. evTimer is skipped and never appears in a result.
        std::vector<int> found;
        for (int index = 0; index < syncObjectCount; ++index) {
            if (index != evTimer && syncTable()->tryConsume(index)) found.push_back(index);
        }
        return found;
    }
};

}  // namespace

TEST_F(MethodsTest, TheFourteenMethodsAreBoundInTheirOrderThenTheInterruptAndTheAdditions) {
    EXPECT_EQ(dispatcher.methodNames(1),
              (std::vector<std::string>{"restartGame", "executeAction", "selectObject", "loadGame",
                                        "saveGame", "saveSlotSelected", "msgResult", "errorResult",
                                        "userMenuResult", "inputResult", "setMute", "setInputString",
                                        "runInputString", "alert", "interruptGame", "setPreference",
                                        "saveTranscript", "openGameDialog", "openGame", "listRecentGames",
                                        "forgetRecentGame", "getContinuePoint", "continueGame", "undoTurn"}));
    // An object that was never bound has an empty list.
    EXPECT_TRUE(dispatcher.methodNames(2).empty());
}

TEST_F(MethodsTest, MissingArgumentsShowTheMethodsMessageAndPostNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"executeAction", "Не указан параметр для executeAction!"},
        {"selectObject", "Не указан параметр для selectObject!"},
        {"userMenuResult", "Не указан параметр для userMenuResult!"},
        {"inputResult", "Не указан параметр для inputResult!"},
        {"setMute", "Не указан параметр для setMute!"},
        {"setInputString", "Не указан параметр для setInputString!"},
    };
    for (const auto& [method, message] : cases) {
        boxes.clear();
        // Readiness is set so that a method which wrongly went on to post would have been free to
        // do so, and would show up in the signals.
        idle();
        call(method);
        EXPECT_EQ(boxes, (decltype(boxes){{message, "Ошибка"}})) << method;
        EXPECT_EQ(signalled(), std::vector<int>{evLibIsReady}) << method;  // readiness untouched
    }
    boxes.clear();
    idle();
    // This method needs both a slot and a mode, so a single argument is still refused, with a
    // message in the plural.
    call("saveSlotSelected", PageValue::array({1}));
    EXPECT_EQ(boxes, (decltype(boxes){{"Не указаны параметры для saveSlotSelected!", "Ошибка"}}));
    EXPECT_EQ(signalled(), std::vector<int>{evLibIsReady});
    EXPECT_FALSE(isTimerArmed());
}

TEST_F(MethodsTest, IdleCheckedRequestsArePostedOnlyWhenTheLibraryThreadIsIdle) {
    idle();
    // The index is truncated, 3.7 becoming 3, and surplus arguments are ignored.
    call("executeAction", PageValue::array({3.7, "extra"}));
    EXPECT_EQ(signalled(), std::vector<int>{evExecuteAction});
    EXPECT_EQ(takeSharedIndex(evExecuteAction), 3);

    call("executeAction", PageValue::array({4}));  // busy: dropped, nothing written
    call("selectObject", PageValue::array({4}));
    EXPECT_TRUE(signalled().empty());
    // Zero is what a take returns when no payload is stored, so the 4 was never written.
    EXPECT_EQ(takeSharedIndex(evExecuteAction), 0);
    EXPECT_EQ(takeSharedIndex(evSelectObject), 0);

    idle();
    // A numeric string is accepted as an index: "2" is taken as 2.
    call("selectObject", PageValue::array({"2"}));
    EXPECT_EQ(signalled(), std::vector<int>{evSelectObject});
    EXPECT_EQ(takeSharedIndex(evSelectObject), 2);

    // One request per idle period: the second click finds the readiness taken.
    idle();
    call("executeAction", PageValue::array({1}));
    call("executeAction", PageValue::array({2}));
    EXPECT_EQ(signalled(), std::vector<int>{evExecuteAction});
    // The payload is still 1: the dropped click did not overwrite the one already queued.
    EXPECT_EQ(takeSharedIndex(evExecuteAction), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MethodsTest, SaveSlotSelectedOpensWithModeOneSavesOtherwiseAndCancelsWithMinusOne) {
    // Only mode 1 loads, whether it arrives as a number or as the text "1". Modes 2, 0 and null
    // all save.
    const struct {
        PageValue arguments;
        int event;
    } cases[] = {
        {PageValue::array({2, 1}), evLoadSavedGame},
        {PageValue::array({2, "1"}), evLoadSavedGame},
        {PageValue::array({3, 2}), evSaveGame},
        {PageValue::array({7, 0}), evSaveGame},
        {PageValue::array({4, nullptr}), evSaveGame},
    };
    for (const auto& c : cases) {
        idle();
        call("saveSlotSelected", c.arguments);
        // evLibIsReady is missing from the expected list because the accepted selection has used
        // it up.
        EXPECT_EQ(signalled(), std::vector<int>{c.event}) << c.arguments.dump();
        EXPECT_EQ(takeSharedIndex(c.event), pageToInteger(c.arguments[0]));
    }

    for (int mode : {1, 2}) {
        idle();
        // Slot -1 cancels whatever the mode. It posts no load or save, so evLibIsReady is still
        // there for the next request.
        call("saveSlotSelected", PageValue::array({-1, mode}));
        // Only the re-arming is asked for.
        EXPECT_EQ(signalled(), (std::vector<int>{evLibIsReady, evTimerRequest})) << mode;
        EXPECT_EQ(takeSharedIndex(evTimerRequest), timerRequestArm) << mode;
    }
}

TEST_F(MethodsTest, ASelectionDroppedWhileBusyAsksForTheStoppedCounterAgain) {
    call("saveGame");
    EXPECT_EQ(signalled(), std::vector<int>{evTimerRequest});
    EXPECT_EQ(takeSharedIndex(evTimerRequest), timerRequestCancel);
    // The earlier saveGame asked for the timer to stop. Dropping the selection without asking to
    // arm again would leave it stopped, though no save follows.
    call("saveSlotSelected", PageValue::array({2, 2}));  // not idle
    EXPECT_EQ(signalled(), std::vector<int>{evTimerRequest});
    EXPECT_EQ(takeSharedIndex(evTimerRequest), timerRequestArm);
}

TEST_F(MethodsTest, TheUiThreadOnlyAsksTheLibraryThreadToStopOrArmTheTimer) {
    // Each method's request replaces one not served yet; the timer itself is left alone.
    const struct {
        // Calls made in sequence before anything is served; the request expected is that of the
        // last one. In the fourth row loadGame asks to cancel, then slot -1 asks to arm, and a
        // single evTimerRequest carrying the arm request remains.
        std::vector<std::pair<const char*, PageValue>> calls;
        int32_t request;
    } cases[] = {
        {{{"loadGame", PageValue::array()}}, timerRequestCancel},
        {{{"saveGame", PageValue::array()}}, timerRequestCancel},
        {{{"saveSlotSelected", PageValue::array({-1, 1})}}, timerRequestArm},
        {{{"loadGame", PageValue::array()}, {"saveSlotSelected", PageValue::array({-1, 1})}}, timerRequestArm},
        {{{"saveSlotSelected", PageValue::array({-1, 1})}, {"saveGame", PageValue::array()}}, timerRequestCancel},
    };
    // Both starting states are tried, since a method that touched the timer directly might happen
    // to match one of them.
    for (bool armed : {false, true}) {
        if (armed) {
            timerInterval = 500;
            armTimer();
        } else {
            cancelTimer();
        }
        for (const auto& c : cases) {
            for (const auto& [method, arguments] : c.calls) call(method, arguments);
            EXPECT_EQ(signalled(), std::vector<int>{evTimerRequest}) << c.calls.back().first;
            EXPECT_EQ(takeSharedIndex(evTimerRequest), c.request) << c.calls.back().first;
            // Even a cancel request leaves an armed timer armed here, because no library thread is
            // present to serve it.
            EXPECT_EQ(isTimerArmed(), armed);
            EXPECT_EQ(syncTable()->timerState().active, armed);
        }
    }
}

TEST_F(MethodsTest, EachQueuedRequestKeepsItsOwnPayload) {
    // A click queued behind a menu answer, an input-line edit behind an input answer, and
    // the slot dialog's timer request: none overwrites another.
    idle();
    // The only call of this group that needs the readiness set above; the others post without it.
    call("executeAction", PageValue::array({2}));
    call("userMenuResult", PageValue::array({7}));
    call("setInputString", PageValue::array({"look"}));
    call("inputResult", PageValue::array({"Anna"}));
    call("saveGame");
    call("setMute", PageValue::array({true}));
    // evMute comes before evMenuClosed although setMute was called last, as the list follows event
    // indexes.
    EXPECT_EQ(signalled(), (std::vector<int>{evExecuteAction, evMute, evMenuClosed, evInputClosed,
                                             evInputStringChanged, evTimerRequest}));
    EXPECT_EQ(takeSharedIndex(evExecuteAction), 2);
    EXPECT_EQ(takeSharedIndex(evMenuClosed), 7);
    EXPECT_EQ(takeSharedText(evInputStringChanged), "look");
    EXPECT_EQ(takeSharedText(evInputClosed), "Anna");
    EXPECT_EQ(takeSharedIndex(evTimerRequest), timerRequestCancel);
    EXPECT_TRUE(takeSharedMute(evMute));
    // Taken once: a wait that ended without a signal finds nothing left.
    EXPECT_EQ(takeSharedText(evInputClosed), "");
    EXPECT_EQ(takeSharedIndex(evMenuClosed), 0);
}

TEST_F(MethodsTest, ANewLibraryThreadFindsNoPayloadOfTheOneBefore) {
    call("saveGame");
    call("inputResult", PageValue::array({"Anna"}));
    removeSyncTable();  // the thread has ended; the next one gets a table of its own
    installSyncTable(std::make_unique<SyncTable>(syncObjectCount, evTimer, bridgeClock()));
    // The IfSet variant tells "no request" apart from a stored one by returning timerRequestNone.
    EXPECT_EQ(takeSharedIndexIfSet(evTimerRequest), timerRequestNone);
    EXPECT_EQ(takeSharedText(evInputClosed), "");
}

TEST_F(MethodsTest, ASecondPostBeforeTheFirstIsTakenIsServedOnceWithTheLatestPayload) {
    call("setInputString", PageValue::array({"lo"}));
    // Consumes the signal but not the payload, reproducing the moment between the library thread's
    // waking and its reading of the text.
    ASSERT_TRUE(syncTable()->tryConsume(evInputStringChanged));  // the library thread wakes
    call("setInputString", PageValue::array({"look"}));           // and the page edits again
    EXPECT_EQ(takeSharedText(evInputStringChanged), "look");
    EXPECT_TRUE(signalled().empty());  // the second signal went with its payload
}

TEST_F(MethodsTest, LoadAndSaveAskToStopTheTimerAndShowTheSlotList) {
    call("loadGame");
    call("saveGame");
    const auto shown = page.callsOf("zltShowSaveSlotsDialog");
    // A fatal check, since the lines below index both entries.
    ASSERT_EQ(shown.size(), 2u);
    // The same dialog serves both methods: open is 1 for loading and 0 for saving.
    EXPECT_EQ(shown[0].argument["open"], 1);
    EXPECT_EQ(shown[1].argument["open"], 0);
    EXPECT_EQ(shown[0].argument["slots"].size(), 5u);
}

TEST_F(MethodsTest, AnswersAndUncheckedRequestsNeedNoIdleLibraryThread) {
    // No idle() in this test, so each post that arrives proves that readiness was not required.
    call("msgResult");
    call("errorResult");
    call("runInputString");
    EXPECT_EQ(signalled(), (std::vector<int>{evMsgClosed, evErrorClosed, evInputStringEntered}));

    call("userMenuResult", PageValue::array({2.5}));
    EXPECT_EQ(signalled(), std::vector<int>{evMenuClosed});
    EXPECT_EQ(takeSharedIndex(evMenuClosed), 2);

    // A number given as an answer is delivered as its text, 42 as "42".
    call("inputResult", PageValue::array({42}));
    EXPECT_EQ(signalled(), std::vector<int>{evInputClosed});
    EXPECT_EQ(takeSharedText(evInputClosed), "42");

    call("setInputString", PageValue::array({"look"}));
    EXPECT_EQ(signalled(), std::vector<int>{evInputStringChanged});
    EXPECT_EQ(takeSharedText(evInputStringChanged), "look");

    // Only the first element names the pair type; the braced ones after it are converted to that
    // type.
    for (const auto& [value, mute] : {std::pair<PageValue, bool>{true, true}, {0, false}, {"", false}, {1, true}}) {
        call("setMute", PageValue::array({value}));
        EXPECT_EQ(signalled(), std::vector<int>{evMute});
        EXPECT_EQ(takeSharedMute(evMute), mute) << value.dump();
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MethodsTest, AlertShowsItsTextWithAnEmptyCaption) {
    call("alert");
    call("alert", PageValue::array({"Hi", "ignored"}));
    call("alert", PageValue::array({12}));
    EXPECT_EQ(boxes, (decltype(boxes){{"", ""}, {"Hi", ""}, {"12", ""}}));
}

TEST_F(MethodsTest, UnknownCallsDoNothingAndCallsWithResultAreUndefined) {
    // With readiness set, an action that reached its handler would post evExecuteAction and use up
    // evLibIsReady; finding only evLibIsReady afterwards rules that out.
    idle();
    call("noSuchMethod", PageValue::array({1}));
    dispatcher.onMethodCall(2, "executeAction", PageValue::array({1}));  // another object
    call("executeAction", PageValue(5));  // not an array: no arguments
    EXPECT_EQ(signalled(), std::vector<int>{evLibIsReady});
    EXPECT_EQ(boxes, (decltype(boxes){{"Не указан параметр для executeAction!", "Ошибка"}}));
    // The variant with a result returns null even for a bound method with valid arguments.
    EXPECT_TRUE(dispatcher.onMethodCallWithResult(1, "executeAction", PageValue::array({1})).is_null());
}

TEST_F(MethodsTest, RebindingAMethodReplacesItsHandler) {
    int calls = 0;
    dispatcher.bind(1, "alert", [&](const PageValue&) { ++calls; });
    call("alert");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(boxes.empty());
    // The count still equals the table's, so the new handler took the old entry's place instead of
    // adding a second one.
    EXPECT_EQ(dispatcher.methodNames(1).size(), pageMethods().size());
}

TEST_F(MethodsTest, AnUnreachablePageIsReported) {
    page.setReachable(false);
    jsCallApi("zltView", pageString(""));
    EXPECT_EQ(boxes, (decltype(boxes){{"Не удалось получить доступ к объекту окна.", "Ошибка"}}));
}

TEST_F(MethodsTest, RestartWithoutAGameShowsThatNoneIsOpenAndStartsNothing) {
    setString(gameFilePath, "");
    // Readiness is given so that a busy library thread cannot be the reason why no start is
    // posted.
    idle();
    call("restartGame");
    EXPECT_EQ(signalled(), std::vector<int>{evLibIsReady});  // no start posted
    const std::vector<RecordingPage::Call> shown = page.callsOf("zltSetGroupedContent");
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].argument.is_object());
    // The content update carries one key alone, "main", so no other group is sent to the page.
    EXPECT_EQ(shown[0].argument.size(), 1u);
    // The fallback makes a missing "main" fail the search for the message.
    EXPECT_NE(shown[0].argument.value("main", "").find("Игра не открыта."), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

