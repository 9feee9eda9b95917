// Saves people can read, the continue point and undo, end to end through the bridge: the
// details written beside a slot and read back without trusting them, the continue point
// written with the closing stop and at the five-minute mark (on a clock the test moves),
// continuing from it, a save killed half way, and taking turns back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/exchange.h"
#include "bridge/keptstates.h"
#include "bridge/libthread.h"
#include "bridge/savedetails.h"
#include "bridge/syncstate.h"
#include "manual_clock.h"
#include "scenario.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "zlt.h"

using contenttest::BridgeScenario;
using contenttest::keysOf;
using contenttest::readText;
using contenttest::writeText;

namespace fs = std::filesystem;

namespace {

// A counter the actions move, shown in the main text, so that the main text tells the state.
// The game's counter runs hourly, so that moving the clock by minutes runs no counter (a
// counter run at the mark would write the continue point before the test's click does).
const char* const kCounter = R"(@location Маяк
The storm howls over the rocks while the keeper, who has not slept for three nights, climbs the stairs with a lamp in each hand.
Second line.
@code
x = 1
SETTIMER 3600000
@action Up
@code
x = x + 1
*clr
*p 'x=<<x>>'
@action Ask
@code
MSG 'Wait for me'
x = x + 10
@action Fail
@code
x = x + 1
*clr
*p 'x=<<x>>'
GOTO 'nowhere'
)";

}  // namespace

class Kept : public BridgeScenario {
protected:
    void SetUp() override {
        setBridgeClock(clock);
        BridgeScenario::SetUp();
    }
    void TearDown() override {
        BridgeScenario::TearDown();
        setBridgeClock(std::make_shared<SteadySyncClock>());
    }

    fs::path saves() const { return folder.path() / "saves" / "game"; }
    std::string lastMain(size_t from = 0) const {
        const auto sent = callsTo("zltSetGroupedContent", from);
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->argument.contains("main")) return it->argument["main"].get<std::string>();
        return "";
    }
    void act(int index = 0) {
        ASSERT_TRUE(waitIdle());
        call("executeAction", {index});
        ASSERT_TRUE(waitIdle());
    }
    // The last value the page was told about undo; null when it was never told.
    PageValue undoShown() const {
        const auto told = callsTo("zltUndoAvailable");
        return told.empty() ? PageValue(nullptr) : told.back().argument;
    }
    void undo() {
        ASSERT_TRUE(waitIdle());
        call("undoTurn");
        ASSERT_TRUE(waitIdle());
    }
    void advance(std::chrono::minutes span) {
        clock->advance(span);
        if (syncTable()) syncTable()->clockChanged();
    }
    // Stops the game the way the window's close does, and waits until the stop is done.
    void closeGame() {
        ASSERT_TRUE(waitIdle());
        stopGame(true);
        ASSERT_TRUE(waitIdle());
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(Kept, ASlotSaveWritesItsDetailsAndTheSlotListAndTheNoticeCarryThem) {
    startGame(kCounter);
    act();
    call("saveGame");
    const size_t from = callCount();
    call("saveSlotSelected", {2, 0});
    ASSERT_TRUE(waitIdle());

    const PageValue stored = PageValue::parse(readText(saves() / "2.json"));
    EXPECT_EQ(keysOf(stored), "savedAt location firstLine playTimeMs stateBytes");
    EXPECT_TRUE(std::regex_match(stored["savedAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    EXPECT_EQ(stored["location"], "Маяк");
    EXPECT_EQ(stored["firstLine"], "x=2");
    EXPECT_GE(stored["playTimeMs"].get<int64_t>(), 0);
    EXPECT_EQ(stored["stateBytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(saves() / "2.sav")));

    const auto notice = callsTo("zltSlotSaved", from);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].argument["slot"], 2);
    EXPECT_EQ(notice[0].argument["details"]["location"], "Маяк");

    const PageValue list = buildSlotList(true);
    EXPECT_EQ(list["details"][0], nullptr);
    EXPECT_EQ(list["details"][1].dump(), PageValue({{"savedAt", stored["savedAt"]}, {"location", "Маяк"},
                                                    {"firstLine", "x=2"}, {"playTimeMs", stored["playTimeMs"]}})
                                             .dump());
}

TEST_F(Kept, TheFirstLineIsPlainTextOfAtMost120Characters) {
    startGame(kCounter);
    call("saveGame");
    call("saveSlotSelected", {1, 0});
    ASSERT_TRUE(waitIdle());
    const std::string line = PageValue::parse(readText(saves() / "1.json"))["firstLine"];
    EXPECT_EQ(utf8ToWide(line).size(), detailsLineLimit);
    EXPECT_TRUE(line.starts_with("The storm howls over the rocks"));
    EXPECT_TRUE(line.ends_with("\u2026"));

    const std::pair<const char16_t*, const char*> cases[] = {
        {u"<p>The <b>storm</b> &amp; the&nbsp;sea</p><p>Second</p>", "The storm & the sea"},
        {u"\r\n  <br>  \n Lamp\tlit  <i>now</i>", "Lamp lit now"},
        {u"<<no tag end", ""},
    };
    for (const auto& [html, plain] : cases) EXPECT_EQ(firstLineOf(html, true), plain) << wideToUtf8(html);
    EXPECT_EQ(firstLineOf(u"a < b and <b> stays", false), "a < b and <b> stays");
}

TEST_F(Kept, ADetailsFileIsReadOnlyWhenItIsSmallWellFormedAndOfItsState) {
    fs::create_directories(saves());
    writeText(saves() / "3.sav", "12345");
    const std::string big = R"({"location":")" + std::string(detailsFileLimit, 'a') + R"("})";
    const std::pair<std::string, std::string> cases[] = {
        {"not json at all <img src=x onerror=alert(1)>", "null"},
        {big, "null"},
        {R"(["location","x"])", "null"},
        {R"({"location":"Маяк","stateBytes":6})", "null"},  // the state was replaced since
        {R"({"location":"Маяк","stateBytes":"5"})", "null"},
        {R"({"savedAt":7,"location":["x"],"firstLine":{"a":1},"playTimeMs":-5})", "null"},
        {R"({"location":"<img src=x onerror=alert(1)>","playTimeMs":1.5,"extra":"x"})",
         R"({"location":"<img src=x onerror=alert(1)>"})"},
        {R"({"location":"Маяк","playTimeMs":65000,"stateBytes":5})", R"({"location":"Маяк","playTimeMs":65000})"},
        {"{\"location\":\"" + std::string(300, 'b') + "\"}",
         "{\"location\":\"" + std::string(detailsLineLimit - 1, 'b') + "\u2026\"}"},
        {"{\"firstLine\":\"\xff\xfe\"}", "null"},  // not UTF-8: not JSON
    };
    for (const auto& [text, expected] : cases) {
        writeText(saves() / "3.json", text);
        EXPECT_EQ(buildSlotList(true)["details"][2].dump(), expected) << text.substr(0, 80);
    }
    fs::remove(saves() / "3.sav");
    EXPECT_EQ(buildSlotList(true)["details"][2], nullptr);
}

TEST_F(Kept, AFailedSaveKeepsTheSlotsOldDetails) {
    startGame(kCounter);
    call("saveGame");
    call("saveSlotSelected", {4, 0});
    ASSERT_TRUE(waitIdle());
    const std::string before = readText(saves() / "4.json");
    const std::string state = readText(saves() / "4.sav");
    // An ONGSAVE handler that fails: the engine writes nothing.
    runCode("$ONGSAVE = 'nowhere'");
    act();
    call("saveGame");
    const size_t from = callCount();
    call("saveSlotSelected", {4, 0});
    ASSERT_TRUE(waitForCall("zltError", from).has_value());
    call("errorResult");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readText(saves() / "4.json"), before);
    EXPECT_EQ(readText(saves() / "4.sav"), state);
    EXPECT_TRUE(callsTo("zltSlotSaved", from).empty());
}

TEST_F(Kept, TheClosingStopWritesTheContinuePointAndContinuingOpensItWithoutTheStart) {
    startGame(kCounter);
    act();
    act();
    // The page is told about the continue point only when there is one and no game runs.
    call("getContinuePoint");
    EXPECT_EQ(callsTo("zltContinuePoint").back().argument, nullptr);
    closeGame();
    ASSERT_TRUE(fs::exists(saves() / "continue.sav"));
    const PageValue stored = PageValue::parse(readText(saves() / "continue.json"));
    EXPECT_EQ(stored["firstLine"], "x=3");
    EXPECT_EQ(stored["stateBytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(saves() / "continue.sav")));

    const size_t from = callCount();
    call("getContinuePoint");
    const auto answered = callsTo("zltContinuePoint", from);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].argument["location"], "Маяк");
    EXPECT_EQ(answered[0].argument["firstLine"], "x=3");
    call("continueGame");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lastMain(from), "x=3") << "the start location's code did not run";
    act();
    EXPECT_EQ(lastMain(from), "x=4");

    // "Новая игра": the start location as before, and the continue point stays until the next close.
    closeGame();
    const size_t again = callCount();
    call("restartGame");
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(lastMain(again).find("The storm howls"), std::string::npos);
    EXPECT_EQ(PageValue::parse(readText(saves() / "continue.json"))["firstLine"], "x=4");
}

TEST_F(Kept, WithoutAContinuePointTheQuestionStartsTheGameAtOnce) {
    const std::string game = (folder.path() / "game" / "game.zlt").string();
    ASSERT_TRUE(contenttest::writeGame(game, kCounter));
    setString(gameFilePath, toBackslashes(game));
    // The page's question at its start: no continue point, so the game starts without waiting
    // for the page's restartGame, and the page hears that it has (false).
    call("getContinuePoint");
    ASSERT_EQ(callsTo("zltContinuePoint").size(), 1u);
    EXPECT_EQ(callsTo("zltContinuePoint").back().argument, false);
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(lastMain().find("The storm howls"), std::string::npos);
    // Asked again while the game runs (a page loaded again): nothing is started.
    const size_t from = callCount();
    call("getContinuePoint");
    EXPECT_EQ(callsTo("zltContinuePoint", from).back().argument, nullptr);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lastMain(from), "");
}

TEST_F(Kept, AClosingStopWhileADialogOfTheGameIsOpenWritesNothing) {
    startGame(kCounter);
    act();
    closeGame();  // a continue point to keep
    const std::string kept = readText(saves() / "continue.sav");
    call("restartGame");
    ASSERT_TRUE(waitIdle());
    act();
    const size_t from = callCount();
    call("executeAction", {1});
    ASSERT_TRUE(waitForCall("zltMsg", from).has_value());
    stopGame(true);  // the window closes while the message waits: the stop is dropped
    call("msgResult");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readText(saves() / "continue.sav"), kept);
    // The request to keep it did not linger: a later ordinary stop writes nothing either.
    stopGame();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readText(saves() / "continue.sav"), kept);
}

TEST_F(Kept, AStopThatIsNotAClosingOneWritesNoContinuePoint) {
    startGame(kCounter);
    act();
    ASSERT_TRUE(waitIdle());
    stopGame();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(fs::exists(saves() / "continue.sav"));
    // A continue point that cannot be opened: the game starts from its start location.
    fs::create_directories(saves());
    writeText(saves() / "continue.sav", "not a saved game");
    call("getContinuePoint");
    EXPECT_EQ(callsTo("zltContinuePoint").back().argument.dump(), "{}");
    const size_t from = callCount();
    call("continueGame");
    ASSERT_TRUE(waitForCall("zltError", from).has_value());
    call("errorResult");
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(lastMain(from).find("The storm howls"), std::string::npos);
}

TEST_F(Kept, TheContinuePointIsWrittenAfterFiveMinutesOfPlayInWhichSomethingHappened) {
    startGame(kCounter);
    const fs::path point = saves() / "continue.sav";
    advance(std::chrono::minutes(6));
    pumpFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(fs::exists(point)) << "nothing happened: nothing is written";
    act();
    ASSERT_TRUE(fs::exists(point)) << "the first turn after the mark writes it";
    EXPECT_EQ(PageValue::parse(readText(saves() / "continue.json"))["firstLine"], "x=2");
    fs::remove(point);
    act();
    advance(std::chrono::minutes(4));
    act();
    EXPECT_FALSE(fs::exists(point)) << "four minutes after the last one";
    advance(std::chrono::minutes(1));
    act();
    ASSERT_TRUE(fs::exists(point));
    EXPECT_EQ(PageValue::parse(readText(saves() / "continue.json"))["firstLine"], "x=5");
}

TEST_F(Kept, UndoTakesTurnsBackNewestFirstAndPlayGoesOnFromThere) {
    startGame(kCounter);
    EXPECT_EQ(undoShown(), false);
    for (int i = 0; i < 4; ++i) act();
    EXPECT_EQ(lastMain(), "x=5");
    EXPECT_EQ(undoShown(), true);
    for (const char* expected : {"x=4", "x=3", "x=2"}) {
        const size_t from = callCount();
        undo();
        EXPECT_EQ(lastMain(from), expected);
    }
    act();
    EXPECT_EQ(lastMain(), "x=3");
    undo();
    EXPECT_EQ(lastMain(), "x=2");
    const size_t from = callCount();
    undo();  // back to the start
    EXPECT_NE(lastMain(from).find("The storm howls"), std::string::npos);
    EXPECT_EQ(undoShown(), false);
    const size_t after = callCount();
    undo();  // nothing left: nothing happens
    EXPECT_EQ(callCount(), after);
}

TEST_F(Kept, UndoKeepsTheLast50TurnsAndForgetsThemWhenASlotIsOpenedOrTheGameStarts) {
    startGame(kCounter);
    for (int i = 0; i < 55; ++i) act();
    EXPECT_EQ(lastMain(), "x=56");
    for (int i = 0; i < 50; ++i) undo();
    EXPECT_EQ(lastMain(), "x=6");
    EXPECT_EQ(undoShown(), false);
    const size_t from = callCount();
    undo();
    EXPECT_EQ(callCount(), from);

    act();
    call("saveGame");
    call("saveSlotSelected", {1, 0});
    ASSERT_TRUE(waitIdle());
    act();
    EXPECT_EQ(undoShown(), true);
    call("loadGame");
    call("saveSlotSelected", {1, 1});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(undoShown(), false);
    act();
    EXPECT_EQ(undoShown(), true);
    call("restartGame");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(undoShown(), false);
}

TEST_F(Kept, TurnsAreKeptInAFolderOfTheirOwnNeverThroughALinkLaidThere) {
    const fs::path runtime = folder.path() / "runtime";
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(runtime);
    fs::create_directories(elsewhere);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The runtime folder here is on disk: the turns may go to /dev/shm instead. A link is laid
    // under the player's name in both.
    const std::string name = "velnor-turns-" + std::to_string(::getpid());
    std::vector<fs::path> places = {runtime / name};
    if (fs::is_directory("/dev/shm")) places.push_back(fs::path("/dev/shm") / name);
    for (const fs::path& place : places) {
        std::error_code ignored;
        fs::remove_all(place, ignored);
        fs::create_directory_symlink(elsewhere, place);
    }
    startGame(kCounter);
    act();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(undoShown(), false) << "no turn was kept";
    // Without the links the turns go to a folder only the player reads.
    stopGame();
    ASSERT_TRUE(waitIdle());
    for (const fs::path& place : places) fs::remove(place);
    call("restartGame");
    ASSERT_TRUE(waitIdle());
    act();
    EXPECT_EQ(undoShown(), true);
    int made = 0;
    for (const fs::path& place : places) {
        if (!fs::is_directory(place)) continue;
        ++made;
        EXPECT_EQ(fs::status(place).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_EQ(made, 1);
    if (before) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Kept, AFailedTurnCanBeTakenBackToo) {
    startGame(kCounter);
    act();
    const size_t from = callCount();
    call("executeAction", {2});  // goes to a location that does not exist
    ASSERT_TRUE(waitForCall("zltError", from).has_value());
    call("errorResult");
    ASSERT_TRUE(waitIdle());
    undo();
    EXPECT_EQ(lastMain(), "x=2");
}

// A player killed while it writes the continue point: the file left is always a whole state
// (the old one or the new one), and a details file is whole JSON or the old one.
TEST(KeptKill, AKillDuringTheContinueSaveLeavesAWholeContinuePoint) {
    contenttest::TempFolder folder;
    const fs::path game = folder.path() / "big.zlt";
    // Large enough that a save takes a while: 60,000 elements of text.
    ASSERT_TRUE(contenttest::writeGame(game.string(),
                                       "@location Start\n@code\n"
                                       "FOR i = 0 TO 59999: $big[i] = 'element <<i>> of the big array'\n"));
    const fs::path point = folder.path() / "continue.sav";
    const fs::path details = folder.path() / "continue.json";
    std::mt19937 random(12345);
    int killedMidway = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZLTInitEngine();
            if (!ZLTLoadGameWorld(utf8ToWide(game.string())) || !ZLTRestartGame()) ::_exit(3);
            for (int n = 0;; ++n) {
                if (!ZLTKeepGameState(utf8ToWide(point.string()))) ::_exit(4);
                PageValue d = {{"round", round}, {"n", n}, {"stateBytes", static_cast<int64_t>(fs::file_size(point))}};
                writeDetails(details.string(), d);
            }
        }
        // The first round's child must have kept one whole point before it is killed (a slow,
        // sanitized build takes a while for the first): a kill then falls into a later save.
        for (int wait = 0; wait < 600 && !fs::exists(details); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 200));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        ++killedMidway;
        ZLTInitEngine();
        ASSERT_TRUE(ZLTLoadGameWorld(utf8ToWide(game.string())));
        EXPECT_TRUE(ZLTOpenSavedGame(utf8ToWide(point.string()), false)) << "round " << round;
        int32_t number = 0;
        EXPECT_TRUE(ZLTReadVariable(u"$BIG", 59999, &number, nullptr)) << "round " << round;
        ZLTReleaseEngine();
        if (fs::exists(details)) {
            const PageValue d = PageValue::parse(readText(details), nullptr, false);
            EXPECT_TRUE(d.is_object()) << readText(details);
        }
    }
    EXPECT_EQ(killedMidway, 12);
}
