// Game flow with whole games built from the sources in tests/games: location descriptions
// and base actions, action code run by the host, selections against DELACT and the object
// list, the paths handed to the host, recursion through descriptions, OPENQST, a called
// location that frees its own included file, and the position an error reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fileio.h"
#include "gamesource.h"
#include "gamewriter.h"
#include "state.h"
#include "test_support.h"
#include "zlt.h"

namespace {

using zlttest::actions;
using zlttest::ListEntry;
using zlttest::mainText;
using zlttest::objectNames;
using zlttest::u8;

// The host records only the menu, picture and sound callbacks.
class FlowGameTest : public zlttest::GameFolderTest {
protected:
    FlowGameTest() : GameFolderTest("flow") {}

    void SetUp() override {
        GameFolderTest::SetUp();
        host.recorded = {ZLT_CB_DELETE_MENU, ZLT_CB_ADD_MENU_ITEM, ZLT_CB_SHOW_MENU,
                         ZLT_CB_SHOW_IMAGE,  ZLT_CB_PLAY_FILE,     ZLT_CB_CLOSE_FILE};
    }

    // Builds tests/games/NAME.zsrc into NAME.zlt in the test's folder.
    void build(const std::string& name) {
        std::string text, message;
        ASSERT_TRUE(zltsrc::readWholeFile(std::string(TEST_SOURCE_DIR) + "/games/" + name + ".zsrc",
                                          text, message)) << message;
        zltsrc::GameSource game;
        zltsrc::SourceError error;
        ASSERT_TRUE(zltsrc::parseGameSource(text, game, error)) << name << ":" << error.line << ": " << error.message;
        std::string bytes;
        ASSERT_TRUE(zltsrc::writeGameFile(game, {}, bytes, error)) << error.message;
        ASSERT_TRUE(zltsrc::writeFileReplacing(path(name + ".zlt"), bytes, message)) << message;
    }

    void start(const std::string& name) {
        build(name);
        startGameFile(name + ".zlt");
    }

    std::string gameDir() const { return dir.string() + "/"; }

    static bool act(int32_t index) {
        return ZLTSetSelActionIndex(index) && ZLTExecuteSelActionCode();
    }
};

TEST_F(FlowGameTest, DescriptionsAndBaseActionsFollowTransfersAndCalls) {
    start("rooms");
    EXPECT_EQ(mainText(), "Hall of 0 doors.");
    const std::vector<ListEntry> atStart = {
        {"Open door 0", gameDir() + "door.png"}, {"Look", "null"}, {"Broken", "null"}};
    EXPECT_EQ(actions(), atStart) << "blank picture, duplicate and the list's end";

    ASSERT_TRUE(act(0));  // GOTO Room, which calls Side
    EXPECT_EQ(mainText(), "in room\r\nSide text.");
    const std::vector<ListEntry> inRoom = {
        {"Back", "null"}, {"Tidy up", "null"}, {"Side base", "null"}, {"Side act", "null"}};
    EXPECT_EQ(actions(), inRoom);

    ASSERT_TRUE(act(0));  // XGOTO Start
    EXPECT_EQ(mainText(), "in room\r\nSide text.Hall of 1 doors.");
    EXPECT_EQ(actions().front().first, "Open door 1");

    ASSERT_TRUE(act(0));
    ASSERT_TRUE(act(1));  // CLA inside the action's own code
    EXPECT_EQ(mainText(), "in room\r\nSide text.still running\r\n");
    EXPECT_TRUE(actions().empty());
}

TEST_F(FlowGameTest, ALocationLeftWhileItsActionsAreExpandedRunsNoCode) {
    start("rooms");
    ASSERT_TRUE(ZLTExecString(u"gosub 'Trap'"));
    EXPECT_EQ(mainText(), "Hall of 0 doors.Side text.");
}

TEST_F(FlowGameTest, ErrorsInActionCodeReportWhereTheActionWasDefined) {
    struct Row { int32_t action; int32_t errorAction; int32_t line; };
    // A base action tracks its own lines; a one-line ACT reports the line that defined it.
    const Row rows[] = {{1, 1, 2}, {2, -1, 2}};
    start("rooms");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        EXPECT_FALSE(act(row.action));
        const ZLTErrorInfo info = ZLTGetErrorInfo();
        EXPECT_EQ(info.code, 100);
        EXPECT_EQ(u8(info.location), "Start");
        EXPECT_EQ(info.action, row.errorAction);
        EXPECT_EQ(info.line, row.line);
    }
}

TEST_F(FlowGameTest, DelactKeepsOnlyASelectionBeforeTheRemovedAction) {
    struct Row { int32_t action; std::vector<std::string> left; int32_t selected; };
    const Row rows[] = {
        {0, {"a", "b", "d", "e"}, 0},  // a removes c, after it
        {2, {"a", "d", "e"}, -1},      // d removes b, before it
        {2, {"a", "d"}, -1},           // e removes itself
    };
    start("selection");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        ASSERT_TRUE(act(row.action));
        std::vector<std::string> left;
        for (const ListEntry& e : actions()) left.push_back(e.first);
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(zlt::eng.selectedAction, row.selected);
    }
}

TEST_F(FlowGameTest, ObjectChangesAtOrBeforeTheSelectionClearIt) {
    struct Row { int32_t select; const char16_t* code; std::vector<std::string> objects; int32_t selected; };
    const Row rows[] = {
        {1, u"addobj 'x', '', 4", {"one", "two", "three", "x"}, 1},
        {1, u"addobj 'y', '', 2", {"one", "y", "two", "three", "x"}, -1},
        {2, u"killobj 5", {"one", "y", "two", "three"}, 2},
        {2, u"killobj 3", {"one", "y", "three"}, -1},
        {2, u"delobj 'ONE'", {"y", "three"}, -1},
        {0, u"unselect", {"y", "three"}, -1},
    };
    start("selection");
    for (const Row& row : rows) {
        SCOPED_TRACE(u8(row.code));
        ASSERT_TRUE(ZLTSetSelObjectIndex(row.select));
        ASSERT_TRUE(ZLTExecString(row.code));
        EXPECT_EQ(objectNames(), row.objects);
        EXPECT_EQ(ZLTGetSelectedObject(), row.selected);
    }
}

TEST_F(FlowGameTest, PicturesAndSoundsReachTheHostWithTheGameFolder) {
    host.menuAnswer = 1;
    build("paths");
    loadGameFile("paths.zlt");
    ASSERT_TRUE(ZLTRestartGame());
    const std::string d = gameDir();
    const std::vector<std::string> expected = {
        "showImage null",  // the game start's own
        "closeFile null",
        "deleteMenu",
        "addMenuItem Open null",
        "addMenuItem Look " + d + "eye.png",
        "addMenuItem Peek null",
        "showMenu",
        "showImage " + d + "pic.png",
        "showImage null",
        "playFile " + d + "a.mp3 100",
        "playFile " + d + "b.mp3 0",
        "playFile " + d + "c.mp3 100",
        "closeFile " + d + "a.mp3",
    };
    EXPECT_EQ(host.events, expected);
    EXPECT_EQ(mainText(), "room 2\r\n");
    const char16_t *name = nullptr, *picture = nullptr;
    ASSERT_TRUE(ZLTGetObject(0, &name, &picture));
    EXPECT_EQ(u8(picture), d + "key.png");
}

TEST_F(FlowGameTest, DescriptionsThatExpandThemselvesEndWithStackOverflow) {
    const char16_t* const codes[] = {u"$x = DESC('Mirror')", u"gosub 'Echo'"};
    start("recursion");
    for (const char16_t* code : codes) {
        SCOPED_TRACE(u8(code));
        EXPECT_FALSE(ZLTExecString(code));
        EXPECT_EQ(ZLTGetErrorInfo().code, 102);
        EXPECT_EQ(zlt::eng.callDepth, 0) << "every nesting level must be left again";
    }
}

TEST_F(FlowGameTest, OpenqstKeepsTheWorldAndRestartClearsIt) {
    build("second");
    start("first");
    EXPECT_EQ(mainText(), "Second game. x=5 objects=1\r\n");
    ASSERT_TRUE(ZLTRestartGame());
    EXPECT_EQ(mainText(), "Second game. x=0 objects=0\r\n");
}

TEST_F(FlowGameTest, ACalledIncludedLocationRunsOnAfterFreeingItself) {
    build("extra");
    start("library");
    EXPECT_EQ(mainText(), "Extra text. extra starts\r\nextra still runs\r\nback 0\r\n");
    const std::vector<ListEntry> left = {{"Extra act", "null"}};
    ASSERT_EQ(actions(), left);
    ASSERT_TRUE(act(0));
    EXPECT_EQ(mainText(), "Extra text. extra starts\r\nextra still runs\r\nback 0\r\nextra act runs\r\n");
}

// An error names the code that was running when it was raised: a called location runs
// with no action and counts its own lines; descriptions run at line 0; dynamic code keeps
// the position of the code that started it.
TEST_F(FlowGameTest, ErrorsReportThePositionOfTheRunningCode) {
    startGame({
        {u"Start", u"", u"",
         {{u"", u"Call", u"*pl 'calling'\r\nx = FUNC('Bad') + 1"},
          {u"", u"Dynamic", u"\r\n\r\nDYNAMIC 'y = 1 / 0'"}}},
        {u"Bad", u"", u"*pl 'in bad'\r\n\r\nz = 1 / 0"},
        {u"BadDesc", u"text <<1 / 0>>", u"*pl 'never'"},
        // The slot number is set once a description is expanded, so an error in the second
        // description still names the first slot.
        {u"BadActs", u"", u"", {{u"", u"fine <<1>>", u""}, {u"", u"<<1 / 0>>", u""}}},
        {u"BadFirst", u"", u"", {{u"", u"<<1 / 0>>", u""}}},
    });
    struct Row { const char* what; std::function<bool()> op; std::string location; int32_t action, line; };
    const Row rows[] = {
        {"FUNC from action code", [] { return act(0); }, "Bad", -1, 3},
        {"DYNAMIC from action code", [] { return act(1); }, "Start", 1, 3},
        {"a called location's description", [] { return ZLTExecString(u"GOSUB 'BadDesc'"); }, "BadDesc", -1, 0},
        {"its second action's description", [] { return ZLTExecString(u"GOSUB 'BadActs'"); }, "BadActs", 0, 0},
        {"its first action's description", [] { return ZLTExecString(u"GOSUB 'BadFirst'"); }, "BadFirst", -1, 0},
        {"dynamic code the host ran", [] { return ZLTExecString(u"DYNAMIC 'y = 1 / 0'"); }, "null", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(row.op());
        const ZLTErrorInfo info = ZLTGetErrorInfo();
        EXPECT_EQ(info.code, 100);
        EXPECT_EQ(u8(info.location), row.location);
        EXPECT_EQ(info.action, row.action);
        EXPECT_EQ(info.line, row.line);
    }
}

}  // namespace
