// The host boundary: the callback wrapper's flag and error handling, the checks of the
// public operations, the callback order at game start, nested operations inside callbacks,
// and the statements that only talk to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "budget.h"
#include "errors.h"
#include "host.h"
#include "state.h"
#include "statements.h"
#include "test_support.h"
#include "zlt.h"

namespace fs = std::filesystem;
using zlt::Text;

namespace {

using zlttest::kSlotNames;
using zlttest::mainText;
using zlttest::str;
using zlttest::u16;
using zlttest::u8;

// The tests below lean on two parts of the fixture's host: host.events, a log of callbacks as
// short strings such as "refresh 0", and host.overrides, which replaces a slot's behaviour with a
// lambda.
class HostApiTest : public zlttest::GameFolderTest {
protected:
    HostApiTest() : GameFolderTest("host") {}
};

// ---- callHost --------------------------------------------------------------------------

TEST_F(HostApiTest, CallbackFlagsAndErrorsFollowTheSlot) {
    // disabled means game code may not run while the slot's callback is active; propagates means
    // an error raised inside outlives the callback. No row has both. Slot 13 has neither: nested
    // code may run, yet its error is dropped.
    struct Row { int slot; bool disabled, propagates; };
    const Row rows[] = {
        {1, true, false},  {2, true, false},  {3, true, false},  {4, true, false},
        {5, true, false},  {6, true, false},  {7, true, false},  {8, false, true},
        {9, true, false},  {10, true, false}, {11, true, false}, {12, true, false},
        {13, false, false}, {14, false, true}, {15, false, true}, {16, true, false},
        {17, true, false}, {18, true, false}, {19, true, false},
    };
    // Raises the four change flags together, so that one helper can serve both moments the loop
    // tries: before the callback and inside it.
    const auto setChangeFlags = [] {
        zlt::eng.mainTextChanged = zlt::eng.statTextChanged = true;
        zlt::eng.actionsChanged = zlt::eng.objectsChanged = true;
    };
    // The two passes together pin down that the wrapper merges the flags. Set before, they are
    // wiped by the nested prepareExecution and must come back; set inside, they must not be
    // overwritten by the older false values. Plain restoring would fail the second pass, and
    // leaving the flags alone would fail the first.
    for (const Row& row : rows)
        for (const bool setBefore : {true, false}) {
            SCOPED_TRACE(std::string(kSlotNames[row.slot]) + (setBefore ? ", flags set before" : ", flags set inside"));
            zlt::prepareExecution();
            if (setBefore) setChangeFlags();
            bool seenIn = false, seenDisabled = false, seenPropagate = false;
            host.overrides[row.slot] = [&](const ZLTCallArgs&) {
                seenIn = zlt::eng.inCallback;
                seenDisabled = zlt::eng.codeExecDisabled;
                seenPropagate = zlt::eng.callbackErrorsPropagate;
                zlt::prepareExecution();  // what a nested operation does to the flags
                if (!setBefore) setChangeFlags();
                zlt::setError(zlt::ERR_SYNTAX);
                return 7;
            };
            // The text slots go through callHostText, whose result is a text, so the 7 returned by
            // the lambda is checked for the numeric slots alone.
            if (row.slot == ZLT_CB_INPUT_BOX || row.slot == ZLT_CB_VERSION)
                zlt::callHostText(row.slot, u"p");
            else
                EXPECT_EQ(zlt::callHost(row.slot, ZLTCallArgs{}), 7);
            // The lambda holds references to locals of this pass. Leaving it installed would let a
            // later callback write to variables that no longer exist.
            host.overrides.erase(row.slot);

            EXPECT_TRUE(seenIn);
            EXPECT_EQ(seenDisabled, row.disabled);
            EXPECT_EQ(seenPropagate, row.propagates);
            // The call began outside any callback, so all three state flags must be back to false
            // whichever values the slot gave them meanwhile.
            EXPECT_FALSE(zlt::eng.inCallback);
            EXPECT_FALSE(zlt::eng.codeExecDisabled);
            EXPECT_FALSE(zlt::eng.callbackErrorsPropagate);
            EXPECT_TRUE(zlt::eng.mainTextChanged && zlt::eng.statTextChanged && zlt::eng.actionsChanged &&
                        zlt::eng.objectsChanged);
            // The callback raised ERR_SYNTAX in each pass. It is still there after a propagating
            // slot, while after the others the code is 0, as if nothing had gone wrong.
            EXPECT_EQ(zlt::eng.errorCode, row.propagates ? zlt::ERR_SYNTAX : 0);
        }
}

// The inner callback forbids code and the outer one allows it and propagates errors. When the
// inner call returns, the outer slot's own values must be in force again, not the cleared ones
// that suit a call from outside.
TEST_F(HostApiTest, NestedCallbackRestoresTheOuterSlotsFlags) {
    // Each variable starts as the opposite of what is expected, so the checks also fail if a
    // callback is never reached.
    bool innerDisabled = false, outerDisabledAfter = true, outerPropagateAfter = false;
    host.overrides[ZLT_CB_SHOW_MESSAGE] = [&](const ZLTCallArgs&) {
        innerDisabled = zlt::eng.codeExecDisabled;
        return 0;
    };
    host.overrides[ZLT_CB_SHOW_MENU] = [&](const ZLTCallArgs&) {
        zlt::callHost(ZLT_CB_SHOW_MESSAGE, ZLTCallArgs{});
        outerDisabledAfter = zlt::eng.codeExecDisabled;
        outerPropagateAfter = zlt::eng.callbackErrorsPropagate;
        return 2;
    };
    EXPECT_EQ(zlt::callHost(ZLT_CB_SHOW_MENU, ZLTCallArgs{}), 2);
    EXPECT_TRUE(innerDisabled);
    EXPECT_FALSE(outerDisabledAfter);
    EXPECT_TRUE(outerPropagateAfter);
    EXPECT_FALSE(zlt::eng.inCallback);
}

// With no function installed, a call must still give the engine a usable answer: a fixed number
// for numeric slots, an empty text for text slots.
TEST_F(HostApiTest, EmptySlotsGiveDefaults) {
    for (int slot = 0; slot < ZLT_CB_SLOT_COUNT; ++slot) ZLTInstallCallback(slot, nullptr);
    // The menu slot stands out with -1, where the other three give 0.
    const std::pair<int, int32_t> numeric[] = {
        {ZLT_CB_IS_PLAYING, 0}, {ZLT_CB_SHOW_MENU, -1}, {ZLT_CB_GET_MS_COUNT, 0}, {ZLT_CB_REFRESH, 0}};
    for (auto [slot, expected] : numeric) EXPECT_EQ(zlt::callHost(slot, ZLTCallArgs{}), expected) << slot;
    EXPECT_EQ(zlt::callHostText(ZLT_CB_INPUT_BOX, u"prompt"), u"");
    EXPECT_EQ(zlt::callHostText(ZLT_CB_VERSION, u"player"), u"");
    // The slot count is itself the first index out of range, since the loop above stops just below
    // it; installing there must be refused.
    EXPECT_FALSE(ZLTInstallCallback(ZLT_CB_SLOT_COUNT, nullptr));
}

TEST_F(HostApiTest, TextSlotsPassAnEmptyBufferAndCutTheAnswer) {
    // The second row fills 512 units and writes no terminator, although the callback is told a
    // capacity of 511. The answer must then be cut to 511 units instead of being read on past the
    // buffer.
    struct Row { const char* name; std::u16string answer; bool terminate; std::u16string expected; };
    const Row rows[] = {
        {"short answer", u"abc", true, u"abc"},
        {"answer filling the whole buffer", std::u16string(512, u'x'), false, std::u16string(511, u'x')},
    };
    for (int slot : {ZLT_CB_INPUT_BOX, ZLT_CB_VERSION})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kSlotNames[slot]) + ": " + row.name);
            std::u16string seenText;
            int32_t seenCapacity = 0;
            // Starts as a question mark so that the later check for a zero unit proves the buffer
            // was handed over empty, not merely that the variable was never written.
            char16_t seenFirst = u'?';
            host.overrides[slot] = [&](const ZLTCallArgs& a) {
                seenText = a.text;
                seenCapacity = a.capacity;
                seenFirst = a.buffer[0];
                std::copy(row.answer.begin(), row.answer.end(), a.buffer);
                if (row.terminate) a.buffer[row.answer.size()] = 0;
                return 0;
            };
            EXPECT_EQ(zlt::callHostText(slot, u"question"), row.expected);
            EXPECT_EQ(seenText, u"question");
            EXPECT_EQ(seenCapacity, 511);
            EXPECT_EQ(seenFirst, u'\0');
        }
}

// ---- Operations ------------------------------------------------------------------------

TEST_F(HostApiTest, GameStartMakesTheFixedCallbacksFirst) {
    // Loading alone does not run the start location; ZLTRestartGame does, and its callbacks are
    // what the list below records.
    loadGame({{u"start", u"", u"MSG 'hi'"}});
    ASSERT_TRUE(ZLTRestartGame());
    // Order matters here: the clock is read, the four panes are shown, then input text, image and
    // sound files are reset and the timer is set to 500, all before the location's MSG. A single
    // refresh closes the operation.
    const std::vector<std::string> expected = {
        "getMsCount", "showWindow 0 1", "showWindow 1 1", "showWindow 2 1", "showWindow 3 1",
        "setInputText null", "showImage null", "closeFile null", "setTimer 500",
        "showMessage hi", "refresh 0"};
    EXPECT_EQ(host.events, expected);
}

// The message slot disables code, so the nested call returns false without doing anything. That
// refusal must stay invisible to the game: the outer code carries on with the line after MSG and
// the restart still succeeds.
TEST_F(HostApiTest, ExecStringInsideShowMessageIsRefusedWithoutLeavingAnError) {
    bool nested = true;
    host.overrides[ZLT_CB_SHOW_MESSAGE] = [&](const ZLTCallArgs&) {
        nested = ZLTExecString(u"x = 1");
        return 0;
    };
    loadGame({{u"start", u"", u"MSG 'hi'\r\n*P 'after'"}});
    EXPECT_TRUE(ZLTRestartGame());
    EXPECT_FALSE(nested);
    EXPECT_EQ(zlt::eng.errorCode, 0);
    EXPECT_EQ(mainText(), "after");
    // For a variable that has not been set, number() gives -999, so this shows that the nested
    // assignment never took place.
    EXPECT_EQ(number(u"x"), -999);
}

// OPENGAME and SAVEGAME hand a path to the host, and it is the host's callback that does the work
// by calling back into the engine. These slots therefore have to allow nested operations and pass
// their errors on to the running statement.
TEST_F(HostApiTest, NestedSaveAndOpenInsideTheirStatements) {
    startGame({{u"start", u"", u""}});
    // The file on disk holds the text "saved" while the running world shows "live", which makes it
    // visible in the main text whether an open has really replaced the world.
    ASSERT_TRUE(ZLTExecString(u"*P 'saved'"));
    ASSERT_TRUE(ZLTSaveGame(u16(path("good.sav")), false));
    ASSERT_TRUE(ZLTExecString(u"*CLEAR & *P 'live'"));

    // In order: each row starts from the world the previous one left.
    struct Row { const char* name; std::u16string code; bool ok; int32_t error; std::string main; };
    // Traced through: the failed open leaves "live" and skips the next line; the good open brings
    // back "saved" and also skips it, though the call succeeds; the save changes nothing, so "
    // after" is added and gives "saved after".
    const Row rows[] = {
        {"failed open stops the statement", u"OPENGAME 'missing.sav'\r\n*P ' after'",
         false, zlt::ERR_FILE_NOT_FOUND, "live"},
        {"successful open ends the running code", u"OPENGAME 'good.sav'\r\n*P ' after'", true, 0, "saved"},
        {"successful save lets the code go on", u"SAVEGAME 'new.sav'\r\n*P ' after'", true, 0, "saved after"},
    };
    bool nestedOk = false;
    // The lambda returns 0 whether the open worked or not. A failure reaches the outer statement
    // through the engine's error code, not through this return value.
    host.overrides[ZLT_CB_OPEN_GAME_STATUS] = [&](const ZLTCallArgs& a) {
        nestedOk = ZLTOpenSavedGame(a.text, false);
        return 0;
    };
    host.overrides[ZLT_CB_SAVE_GAME_STATUS] = [&](const ZLTCallArgs& a) {
        nestedOk = ZLTSaveGame(a.text, false);
        return 0;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Preset to the wrong answer for this row, so a callback that is never made cannot pass
        // the check.
        nestedOk = !row.ok;
        EXPECT_EQ(ZLTExecString(row.code), row.ok);
        EXPECT_EQ(nestedOk, row.ok);
        EXPECT_EQ(zlt::eng.errorCode, row.error);
        EXPECT_EQ(mainText(), row.main);
    }
    EXPECT_TRUE(fs::exists(path("new.sav")));
}

// A timer tick that arrives while a callback is active is ignored, yet reported as success, unlike
// other operations, which return false in that state.
TEST_F(HostApiTest, ExecCounterInsideACallbackRunsNothing) {
    bool nested = false;
    host.overrides[ZLT_CB_SHOW_MESSAGE] = [&](const ZLTCallArgs&) {
        nested = ZLTExecCounter();
        return 0;
    };
    startGame({{u"start", u"", u"$COUNTER = 'tick'\r\nticks = 0"},
               {u"tick", u"", u"ticks = ticks + 1"}});
    ASSERT_TRUE(ZLTExecString(u"MSG 'x'"));
    EXPECT_TRUE(nested);
    EXPECT_EQ(number(u"ticks"), 0);

    // Drops what the start and the MSG statement logged, so the list below holds just the refresh
    // of this one tick.
    host.events.clear();
    EXPECT_TRUE(ZLTExecCounter());
    EXPECT_EQ(number(u"ticks"), 1);
    EXPECT_EQ(host.events, std::vector<std::string>{"refresh 0"});
}

// Every operation is tried in two artificial states set straight in the engine: an error waiting
// to propagate, then code execution disabled. The first must keep the waiting error; the second
// must refuse without creating one.
TEST_F(HostApiTest, OperationsRefuseAndAreBlocked) {
    startGame({{u"start", u"", u"n = 3\r\nADDOBJ 'o'\r\nACT 'a': x = 1"}});
    const std::string save = path("s.sav");
    ASSERT_TRUE(ZLTSaveGame(u16(save), false));
    const Text game = u16(path("game.zlt"));

    struct Row {
        const char* name;
        std::function<bool()> op;
        bool refuses;        // returns false at once while an error must propagate
        bool blocked;        // returns false while code execution is disabled
        bool keepsChanges;   // the change flags survive being blocked
    };
    const Row rows[] = {
        {"LoadGameWorld", [&] { return ZLTLoadGameWorld(game); }, true, true, true},
        {"RestartGame", [] { return ZLTRestartGame(); }, true, true, false},
        {"ExecString", [] { return ZLTExecString(u"x = 2"); }, true, true, false},
        {"SetSelActionIndex", [] { return ZLTSetSelActionIndex(0); }, true, true, false},
        {"ExecuteSelActionCode", [] { zlt::eng.selectedAction = 0; return ZLTExecuteSelActionCode(); },
         true, true, false},
        {"SetSelObjectIndex", [] { return ZLTSetSelObjectIndex(0); }, true, true, false},
        {"ExecUserInput", [] { return ZLTExecUserInput(); }, true, true, false},
        {"SaveGame", [&] { return ZLTSaveGame(u16(save), true); }, true, true, false},
        {"OpenSavedGame", [&] { return ZLTOpenSavedGame(u16(save), true); }, true, true, false},
        {"ReadVariable", [] { int32_t n; const char16_t* t; return ZLTReadVariable(u"n", 0, &n, &t); },
         true, false, true},
        {"ExecCounter", [] { return ZLTExecCounter(); }, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zlt::prepareExecution();
        // With nothing selected, index 0 counts as a new choice. A repeated index, or executing
        // with no selection, is skipped with a true result, which would hide the refusal being
        // tested; that is why the execute row sets its own selection.
        zlt::eng.selectedAction = zlt::eng.selectedObject = -1;
        // Together with the error on the next line, this is the state inside a propagating
        // callback after one nested operation has failed.
        zlt::eng.callbackErrorsPropagate = true;
        zlt::setError(zlt::ERR_SYNTAX);
        host.events.clear();
        const bool result = row.op();
        // Just the flag is reset; the error code must survive until the checks below have compared
        // it.
        zlt::eng.callbackErrorsPropagate = false;
        if (row.refuses) {
            EXPECT_FALSE(result);
            EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_SYNTAX);
            EXPECT_TRUE(host.events.empty());
        } else {
            // The counter row lands here: it goes ahead and the old error does not survive it.
            EXPECT_TRUE(result);
            EXPECT_NE(zlt::eng.errorCode, zlt::ERR_SYNTAX);
        }

        zlt::prepareExecution();
        zlt::eng.selectedAction = zlt::eng.selectedObject = -1;
        // Set after prepareExecution, which would clear it. The flag then shows which operations
        // clear the pending changes before they notice that they are blocked.
        zlt::eng.mainTextChanged = true;
        zlt::eng.codeExecDisabled = true;
        host.events.clear();
        const bool blockedResult = row.op();
        zlt::eng.codeExecDisabled = false;
        if (row.blocked) {
            EXPECT_FALSE(blockedResult);
            // Being blocked counts as no error: the caller learns of it from the false result
            // alone.
            EXPECT_EQ(zlt::eng.errorCode, 0);
            EXPECT_TRUE(host.events.empty());
            // Loading a world leaves the flag standing, while the other blocked operations have
            // already cleared it.
            EXPECT_EQ(zlt::eng.mainTextChanged, row.keepsChanges);
        } else {
            EXPECT_TRUE(blockedResult);
        }
    }
}

TEST_F(HostApiTest, SelectionOperationsSkipOutOfRangeAndRepeatedIndices) {
    // Each handler location counts its own runs. An unset variable counts as 0 in the sum, so the
    // first run takes number() from -999 to 1, and a further run would show 2.
    startGame({{u"start", u"",
                u"$ONACTSEL = 'onact'\r\n$ONOBJSEL = 'onobj'\r\nADDOBJ 'o1'\r\nADDOBJ 'o2'\r\n"
                u"ACT 'a': acted = 1\r\nACT 'b': acted = 2"},
               {u"onact", u"", u"actsel = actsel + 1"},
               {u"onobj", u"", u"objsel = objsel + 1"}});
    struct Row { const char* name; std::function<bool()> op; int32_t actsel, objsel; std::vector<std::string> events; };
    // The rows build on one another: "same action again" needs index 1 still selected from the row
    // before, and the last row executes that selection. Note that a new object causes a refresh
    // here and a new action does not.
    const Row rows[] = {
        {"action past the end", [] { return ZLTSetSelActionIndex(2); }, -999, -999, {}},
        {"negative action", [] { return ZLTSetSelActionIndex(-1); }, -999, -999, {}},
        {"execute with nothing selected", [] { return ZLTExecuteSelActionCode(); }, -999, -999, {}},
        {"new action", [] { return ZLTSetSelActionIndex(1); }, 1, -999, {}},
        {"same action again", [] { return ZLTSetSelActionIndex(1); }, 1, -999, {}},
        {"object past the end", [] { return ZLTSetSelObjectIndex(2); }, 1, -999, {}},
        {"new object", [] { return ZLTSetSelObjectIndex(0); }, 1, 1, {"refresh 0"}},
        {"same object again", [] { return ZLTSetSelObjectIndex(0); }, 1, 1, {}},
        {"execute the selected action", [] { return ZLTExecuteSelActionCode(); }, 1, 1, {"refresh 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.events.clear();
        // Skipping is not a failure: out-of-range and repeated indices also return true and leave
        // no event behind.
        EXPECT_TRUE(row.op());
        EXPECT_EQ(host.events, row.events);
        EXPECT_EQ(number(u"actsel"), row.actsel);
        EXPECT_EQ(number(u"objsel"), row.objsel);
    }
    // Index 1 is the second action, 'b', whose code sets 2; index counting starts at 0.
    EXPECT_EQ(number(u"acted"), 2);
    EXPECT_EQ(ZLTGetSelectedObject(), 0);
}

// The start location raises all four flags, and the host has not yet drawn those changes when it
// loads a file. Neither a successful load nor one that fails with a missing file may lose them.
TEST_F(HostApiTest, LoadGameWorldKeepsPendingChangeFlags) {
    startGame({{u"start", u"Hall", u"P 'stat'\r\nACT 'a': x = 1\r\nADDOBJ 'o'"}});
    const Text game = u16(path("game.zlt"));
    for (const Text& p : {game, game + u".missing"}) {
        SCOPED_TRACE(zlt::toUtf8(p));
        EXPECT_EQ(ZLTLoadGameWorld(p), p == game);
        EXPECT_EQ(zlt::eng.errorCode, p == game ? 0 : zlt::ERR_FILE_NOT_FOUND);
        EXPECT_TRUE(ZLTIsMainTextChanged());
        EXPECT_TRUE(ZLTIsStatTextChanged());
        EXPECT_TRUE(ZLTIsActionsChanged());
        EXPECT_TRUE(ZLTIsObjectsChanged());
    }
}

TEST_F(HostApiTest, ReadVariable) {
    // Setting a[2] gives the array the indices 0 to 2, so a[1] is a gap that reads as 0 with no
    // text, while a[3] lies past the end.
    startGame({{u"start", u"", u"n = 5\r\n$s = 'x'\r\na[2] = 1"}});
    struct Row { const char16_t* name; int32_t index; bool ok; int32_t number; std::string text; int32_t error; };
    // Failing to find a value is not an error: an index out of range and an unknown name return
    // false with code 0. A name that cannot be a variable does set an error. "$S" finds $s, as
    // case does not count.
    const Row rows[] = {
        {u"n", 0, true, 5, "null", 0},
        {u"$S", 0, true, 0, "x", 0},
        {u"a", 1, true, 0, "null", 0},
        {u"a", 2, true, 1, "null", 0},
        {u"a", 3, false, 0, "", 0},
        {u"n", -1, false, 0, "", 0},
        {u"unknown", 0, false, 0, "", 0},
        {u"1bad", 0, false, 0, "", zlt::ERR_BAD_VARIABLE_NAME},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(zlt::toUtf8(row.name) + "[" + std::to_string(row.index) + "]");
        // These starting values match no row, so a successful read that forgets to fill an output
        // is caught.
        int32_t n = -7;
        const char16_t* t = u"untouched";
        ASSERT_EQ(ZLTReadVariable(row.name, row.index, &n, &t), row.ok);
        EXPECT_EQ(zlt::eng.errorCode, row.error);
        if (!row.ok) continue;
        EXPECT_EQ(n, row.number);
        EXPECT_EQ(u8(t), row.text);
    }
}

TEST_F(HostApiTest, ErrorInfoNamesOnlyRealLocations) {
    startGame({{u"start", u"", u""}, {u"second", u"", u"x = 1\r\nGOTO 'nowhere'"}});
    struct Row { const char* name; std::function<bool()> op; std::string location; int32_t line; };
    const Row rows[] = {
        {"location code", [] { return ZLTExecString(u"GOSUB 'second'"); }, "second", 2},
        {"code the host ran", [] { return ZLTExecString(u"GOTO 'nowhere'"); }, "null", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.op());
        const ZLTErrorInfo info = ZLTGetErrorInfo();
        EXPECT_EQ(info.code, zlt::ERR_LOCATION_NOT_FOUND);
        EXPECT_EQ(u8(info.location), row.location);
        EXPECT_EQ(info.action, -1);
        EXPECT_EQ(info.line, row.line);
        EXPECT_EQ(u8(ZLTErrorText(info.code)), "Location not found!");
    }
}

// The failing line of an error report: the line the error record names, found again in the
// location's code or in one of its actions' code, as the engine runs it.
TEST_F(HostApiTest, CodeLineOfAnErrorReport) {
    startGame({{u"start", u"", u""}, {u"room", u"", u"x = 1\r\n  y = 2 _\r\n+ 3\r\nGOTO 'nowhere'",
                {{u"", u"Go", u"a = 1\r\nb = 'c' + 1"}}}});
    EXPECT_FALSE(ZLTExecString(u"GOSUB 'room'"));
    const ZLTErrorInfo info = ZLTGetErrorInfo();
    ASSERT_EQ(u8(info.location), "room");
    EXPECT_EQ(info.line, 4);
    EXPECT_EQ(u8(ZLTGetCodeLine(info.location, info.action, info.line)), "GOTO 'nowhere'");
    struct Row { const char16_t* location; int32_t action; int32_t line; std::string text; };
    const Row rows[] = {
        {u"room", -1, 1, "x = 1"},
        {u"ROOM", -1, 2, "y = 2 + 3"},  // continuation joined, trimmed
        {u"room", -1, 3, "null"},       // the continued line has no line of its own
        {u"room", 0, 2, "b = 'c' + 1"},
        {u"room", 0, 3, "null"},
        {u"room", 1, 1, "null"},
        {u"room", -1, 0, "null"},
        {u"elsewhere", -1, 1, "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(zlt::toUtf8(row.location) + " " + std::to_string(row.action) + " " + std::to_string(row.line));
        EXPECT_EQ(u8(ZLTGetCodeLine(row.location, row.action, row.line)), row.text);
    }
}

// ---- Statements that talk to the host ---------------------------------------------------

TEST_F(HostApiTest, HostStatements) {
    // The game is loaded but not started. Loading is enough to set the game's folder, against
    // which the file names in the OPENGAME and SAVEGAME rows are resolved.
    loadGame({{u"start", u"", u""}});
    const std::string d = dir.string() + "/";
    using zlt::Variant;
    struct Row {
        const char* name;
        zlt::StatementHandler handler;
        std::vector<Variant> args;
        int extra;
        std::vector<std::string> events;
        std::function<bool()> state;
    };
    const auto always = [] { return true; };
    // The pane rows share one handler and tell the pane by extra: 0 actions, 1 objects, 2 the
    // additional text, 3 input. Any non-zero argument reaches the host as 1, as with 7. Negative
    // times become 0, WAIT refreshes before it sleeps, and a blank file name counts as none.
    const Row rows[] = {
        {"MSG", zlt::stMsg, {str(u"hi")}, 0, {"showMessage hi"}, always},
        {"EXEC", zlt::stExec, {str(u"cmd")}, 0, {"system cmd"}, always},
        {"REFINT", zlt::stRefInt, {}, 0, {"refresh 1"}, always},
        {"WAIT 30", zlt::stWait, {Variant::num(30)}, 0, {"refresh 1", "sleep 30"}, always},
        {"WAIT -1", zlt::stWait, {Variant::num(-1)}, 0, {"refresh 1", "sleep 0"}, always},
        {"SETTIMER 250", zlt::stSetTimer, {Variant::num(250)}, 0, {"setTimer 250"},
         [] { return zlt::eng.counterInterval == 250; }},
        {"SETTIMER -5", zlt::stSetTimer, {Variant::num(-5)}, 0, {"setTimer 0"},
         [] { return zlt::eng.counterInterval == 0; }},
        {"SHOWSTAT 0", zlt::stShowPane, {Variant::num(0)}, 2, {"showWindow 2 0"},
         [] { return !zlt::eng.showStat && zlt::eng.showActions; }},
        {"SHOWINPUT 7", zlt::stShowPane, {Variant::num(7)}, 3, {"showWindow 3 1"},
         [] { return zlt::eng.showInput; }},
        {"SHOWACTS 0", zlt::stShowPane, {Variant::num(0)}, 0, {"showWindow 0 0"},
         [] { return !zlt::eng.showActions && zlt::eng.showObjects; }},
        {"SHOWOBJS 0", zlt::stShowPane, {Variant::num(0)}, 1, {"showWindow 1 0"},
         [] { return !zlt::eng.showObjects; }},
        {"OPENGAME", zlt::stOpenGame, {}, 0, {"openGameStatus null"}, always},
        {"OPENGAME blank", zlt::stOpenGame, {str(u" \t")}, 0, {"openGameStatus null"}, always},
        {"OPENGAME name", zlt::stOpenGame, {str(u"a.sav")}, 0, {"openGameStatus " + d + "a.sav"}, always},
        {"SAVEGAME", zlt::stSaveGame, {}, 0, {"saveGameStatus null"}, always},
        {"SAVEGAME name", zlt::stSaveGame, {str(u"b.sav")}, 0, {"saveGameStatus " + d + "b.sav"}, always},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is const and the handlers take a plain pointer to their arguments, so they get a
        // copy.
        std::vector<Variant> args = row.args;
        Text jump;
        host.events.clear();
        // With all four panes shown beforehand, a row's state check can tell that its own pane was
        // hidden and, where it looks, that a neighbour was not.
        zlt::eng.showActions = zlt::eng.showObjects = zlt::eng.showStat = zlt::eng.showInput = true;
        EXPECT_EQ(row.handler(args.data(), static_cast<int>(args.size()), jump, row.extra), 0);
        EXPECT_EQ(host.events, row.events);
        EXPECT_TRUE(row.state());
        // None of these statements may ask for a jump to a label.
        EXPECT_TRUE(jump.empty());
    }
}

}  // namespace

// ---- Interrupt ---------------------------------------------------------------------------

// Code that would never end on its own stops when another thread asks, with its own error
// and where it stopped; the state stays as the code left it, and once the request is
// cleared the game goes on.
TEST_F(HostApiTest, InterruptStopsEndlessCodeFromAnotherThread) {
    // Each pass calls the host (SETTIMER), which counts the passes, so that the interrupt
    // comes while the loop is known to run.
    startGame({{u"start", u"", u""},
               {u"spin", u"", u"n = 0\r\n:again\r\nn = n + 1\r\nSETTIMER 100\r\nJUMP 'again'"},
               {u"count", u"", u"FOR i = 1 TO 2000000000: m = i & SETTIMER 100"}});
    // Atomic because the game's code counts on this thread while the interrupter reads on another.
    std::atomic<int> passes{0};
    host.overrides[ZLT_CB_SET_TIMER] = [&](const ZLTCallArgs&) {
        ++passes;
        return 0;
    };
    struct Row { const char* name; const char16_t* code; const char* location; const char16_t* counter; };
    const Row rows[] = {
        {"a JUMP back to its own label", u"GOSUB 'spin'", "spin", u"N"},
        {"a FOR over two billion values", u"GOSUB 'count'", "count", u"M"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZLTClearInterrupt();
        // Gives k a known value before the interrupt, so the later checks can tell whether a
        // refused statement ran.
        ASSERT_TRUE(ZLTExecString(u"k = 0"));
        passes = 0;
        std::thread interrupter([&] {
            // Should the loop fail to reach 1000 passes, the interrupt is still sent after 20
            // seconds, so a broken build fails the test and does not hang it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (passes < 1000 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ZLTInterrupt();
        });
        const bool ok = ZLTExecString(row.code);
        // The thread must be joined before any check that could leave the function: destroying a
        // running std::thread ends the whole program, and its lambda refers to passes.
        interrupter.join();
        EXPECT_FALSE(ok);
        const ZLTErrorInfo info = ZLTGetErrorInfo();
        EXPECT_EQ(info.code, zlt::ERR_INTERRUPTED);
        EXPECT_EQ(u8(ZLTErrorText(info.code)), "Interrupted!");
        EXPECT_EQ(u8(info.location), row.location);
        EXPECT_GT(info.line, 0);
        EXPECT_GT(number(row.counter), 1000);  // it really ran, and what it did is kept

        // While the request stands, new code stops at its first statement.
        EXPECT_TRUE(ZLTIsInterruptRequested());
        // The request is not used up by stopping one run. It stays until cleared, so k remains 0
        // here.
        EXPECT_FALSE(ZLTExecString(u"k = k + 1"));
        EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_INTERRUPTED);
        EXPECT_EQ(number(u"K"), 0);

        ZLTClearInterrupt();
        EXPECT_TRUE(ZLTExecString(u"k = k + 1"));
        // Exactly 1: the refused attempt added nothing and the cleared engine runs normally again.
        EXPECT_EQ(number(u"K"), 1);
    }
}

// ZLTKeepGameState must write a file that opens like any save, but without the side effects a save
// has on the game: no $ONGSAVE handler and no refresh of the host.
TEST_F(HostApiTest, KeepingTheStateRunsNoOnGSaveWritesWhatASaveWritesAndOpensBack) {
    startGame({{u"start", u"", u"saves = 0\r\n$ONGSAVE = 'counted'\r\n*P 'kept'"},
               {u"counted", u"", u"saves = saves + 1"}});
    host.events.clear();
    ASSERT_TRUE(ZLTKeepGameState(u16(path("kept.sav"))));
    EXPECT_EQ(number(u"saves"), 0) << "the game's handlers did not run";
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "refresh 0"), 0) << "no refresh";
    ASSERT_TRUE(ZLTSaveGame(u16(path("saved.sav")), false));
    // The ordinary save does run the handler, which proves it was in place and that the 0 above is
    // not just a handler that never works.
    EXPECT_EQ(number(u"saves"), 1);
    // Changes both the text and the variable, so the checks after opening can pass only if the
    // file brought them back.
    ASSERT_TRUE(ZLTExecString(u"*CLEAR & *P 'changed' & saves = 7"));
    ASSERT_TRUE(ZLTOpenSavedGame(u16(path("kept.sav")), false));
    EXPECT_EQ(mainText(), "kept");
    // The kept file was written before the ordinary save raised the counter, so it restores 0,
    // neither 1 nor 7.
    EXPECT_EQ(number(u"saves"), 0);
    // What the host shows in a save's details.
    ASSERT_NE(ZLTGetCurrentLocation(), nullptr);
    // Building a string from the pointer compares the text itself, not two addresses, and needs
    // the null check just before it.
    EXPECT_EQ(std::u16string(ZLTGetCurrentLocation()), u"start");
    EXPECT_GE(ZLTGetPlayTime(), 0);
}
