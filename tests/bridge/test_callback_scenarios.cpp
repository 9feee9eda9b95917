// The engine callbacks that reach the page or the player directly: pictures, the input
// line, the version answers, page script, and the game's own open and save requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge/libthread.h"
#include "scenario.h"
#include "shell/config.h"
#include "test_png.h"

using contenttest::BridgeScenario;
using contenttest::writeText;

namespace fs = std::filesystem;

// Runs short scripts through the bridge and checks the calls and files that come out. A test
// starts a game, notes callCount(), runs code with runCode, then reads the calls recorded since
// that mark through callsTo or lastMain. The mark has to be taken before the code under test, or
// calls from earlier steps would be counted too. Script variables last from one runCode to the
// next, so a test can set a value in one step and print it in a later one.
class Callbacks : public BridgeScenario {
protected:
    std::string lastMain(size_t from) {
        const auto sent = callsTo("zltSetGroupedContent", from);
        // Newest first, skipping updates without "main": a slot request, for example, sends only
        // "js". With no match the result is empty, so a find on it gives npos and the expectation
        // fails.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->argument.contains("main")) return it->argument["main"].get<std::string>();
        return "";
    }
};

TEST_F(Callbacks, APictureIsSentAsFoundOnDiskRelativeToTheGameFolder) {
    fs::create_directories(folder.path() / "game" / "Images");
    // These bytes are no real PNG, yet the name is expected to be sent: a file whose size cannot
    // be read is not refused.
    writeText(folder.path() / "game" / "Images" / "Door.PNG", "png");
    writeText(folder.path() / "game" / "Images" / "Huge.png", testpng::declaring(20000, 20000));
    writeText(folder.path() / "game" / "Images" / "Small.png", testpng::declaring(30, 20));
    startGame("@location Start\n");

    // A missing picture, or one too large for the page to decode, empties the view: the
    // picture shown before must not stay as if it were the new one.
    struct PictureCase {
        const char* code;
        const char* sent;
    };
    // Letter case and separator both give way to the spelling on disk: images\door.png is sent as
    // Images\Door.PNG. A refused picture still makes exactly one call, with an empty argument.
    for (const PictureCase& c : {PictureCase{"VIEW 'Images/Door.PNG'", "Images\\Door.PNG"},
                                 PictureCase{"VIEW 'images\\door.png'", "Images\\Door.PNG"},
                                 PictureCase{"VIEW 'missing.png'", ""},
                                 PictureCase{"VIEW 'Images/Small.png'", "Images\\Small.png"},
                                 PictureCase{"VIEW 'Images/Huge.png'", ""},
                                 PictureCase{"VIEW", ""}}) {
        SCOPED_TRACE(c.code);
        const size_t from = callCount();
        runCode(c.code);
        const auto views = callsTo("zltView", from);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].argument, c.sent);
    }
}

TEST_F(Callbacks, NamesStayGameRelativeWhenTheEngineWasGivenTheGameWithSlashes) {
    // The engine then puts the game's folder in front of every name it hands over.
    fs::create_directories(folder.path() / "game" / "Images");
    writeText(folder.path() / "game" / "Images" / "Door.PNG", "png");
    const std::string game = (folder.path() / "game" / "game.zlt").string();
    ASSERT_TRUE(contenttest::writeGame(game, "@location Start\n"));
    setString(gameFilePath, game);
    call("restartGame");
    ASSERT_TRUE(waitIdle());

    size_t from = callCount();
    runCode("VIEW 'images/door.png'");
    const auto views = callsTo("zltView", from);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].argument, "Images\\Door.PNG");
    runCode("SAVEGAME 'mine.sav'");
    // The name must lose the game folder's prefix first, as the file belongs under saves/game and
    // not beside the game.
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "saves" / "game" / "mine.sav"));
    from = callCount();
    runCode("OPENGAME 'mine.sav'");
    EXPECT_TRUE(callsTo("zltError", from).empty());
}

TEST_F(Callbacks, TheInputLineIsSetWithoutConversion) {
    startGame("@location Start\n");
    const size_t from = callCount();
    runCode("CLS");
    const auto cleared = callsTo("zltSetInputString", from);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].argument, "");
}

TEST_F(Callbacks, TheVersionQueryAnswersForThisPlayer) {
    startGame("@location Start\n");
    const size_t from = callCount();
    runCode("$a = $getplayer('PLAYER') & $b = $getplayer('platform') & $c = $getplayer('Player.Version')");
    // The closing bar makes an empty answer visible: the unknown name 'other' leaves nothing
    // between the last two bars.
    runCode("*pl $a + '|' + $b + '|' + $c + '|' + $getplayer('other') + '|'");
    // The version is a literal here, so it has to change together with the player's.
    EXPECT_NE(lastMain(from).find("Velnor|Linux|0.0.4||"), std::string::npos) << lastMain(from);
}

TEST_F(Callbacks, TheGamesOwnSlotRequestsQueueTheSlotDialogs) {
    startGame("@location Start\n");
    size_t from = callCount();
    runCode("OPENGAME");
    auto sent = callsTo("zltSetGroupedContent", from);
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole dump also proves that no other key, such as "main", travels with the
    // request.
    EXPECT_EQ(sent[0].argument.dump(), R"({"js":";zltLoadGame();"})");

    from = callCount();
    runCode("SAVEGAME & SAVEGAME");
    sent = callsTo("zltSetGroupedContent", from);
    ASSERT_EQ(sent.size(), 1u);
    // Both requests of one run share a single update, and each brings its own semicolons, hence
    // the double one in the middle.
    EXPECT_EQ(sent[0].argument["js"], ";zltSaveGame();;zltSaveGame();");
}

TEST_F(Callbacks, TheGameSavesAndOpensNamedFilesInTheSaveFolder) {
    startGame("@location Start\n@code\nx = 5\n");
    runCode("SAVEGAME 'mine.sav'");
    EXPECT_TRUE(fs::exists(folder.path() / "saves" / "game" / "mine.sav"));

    // Moves x away from the saved 5, so that the open has something visible to restore.
    runCode("x = 6");
    size_t from = callCount();
    runCode("OPENGAME 'mine.sav'");
    runCode("*pl 'x=<<x>>'");
    EXPECT_NE(lastMain(from).find("x=5"), std::string::npos) << lastMain(from);

    from = callCount();
    testing::internal::CaptureStderr();
    runCode("OPENGAME 'nothing.sav'");
    runCode("*pl 'x=<<x>>'");
    const std::string messages = testing::internal::GetCapturedStderr();
    // x is still 5 from the earlier open: a failed open leaves the running state alone.
    EXPECT_NE(lastMain(from).find("x=5"), std::string::npos);
    EXPECT_TRUE(callsTo("zltError", from).empty());
    EXPECT_EQ(messages, "") << "a missing named file is not reported";
}

TEST_F(Callbacks, ElapsedTimeIsMeasuredFromThePreviousQuery) {
    startGame("@location Start\n");
    runCode("t0 = MSECSCOUNT");
    pumpFor(std::chrono::milliseconds(250));
    const size_t from = callCount();
    runCode("*pl 'd=<<MSECSCOUNT - t0>>'");
    const std::string main = lastMain(from);
    const size_t at = main.find("d=");
    ASSERT_NE(at, std::string::npos) << main;
    // stoi stops at the first character that is not a digit, so text after the number does no
    // harm.
    const int elapsed = std::stoi(main.substr(at + 2));
    // The lower bound allows 10 ms less than the 250 ms pumped; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(elapsed, 240);
    EXPECT_LT(elapsed, 2000);
}
