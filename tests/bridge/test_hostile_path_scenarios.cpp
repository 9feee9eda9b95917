// The names a hostile game gives SAVEGAME, OPENGAME, VIEW and PLAY, through the whole bridge:
// each name of the hostile table leaves every file outside the save folder and the game
// folder as it was. A refused save fails as a file that cannot be written does (the error
// report of error 104), a refused open does what a missing file does (nothing, silently), a
// refused picture is not sent and a refused sound is a sound that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../unit/support/hostile_names.h"
#include "bridge/libthread.h"
#include "exchange.h"
#include "scenario.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "zlt.h"

using contenttest::BridgeScenario;
using contenttest::readText;
using contenttest::variableNumber;

namespace fs = std::filesystem;

namespace {

// A short 8-bit mono WAV file that the sound module decodes and plays.
std::string tinyWav() {
    const uint32_t samples = 800;
    std::string out = "RIFF";
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i)); };
    const auto u16 = [&](uint16_t v) { out += static_cast<char>(v); out += static_cast<char>(v >> 8); };
    u32(36 + samples);
    out += "WAVEfmt ";
    u32(16);
    u16(1);      // PCM
    u16(1);      // mono
    u32(8000);   // frames per second
    u32(8000);   // bytes per second
    u16(1);      // block size
    u16(8);      // bits
    out += "data";
    u32(samples);
    for (uint32_t i = 0; i < samples; ++i) out += static_cast<char>(i % 40 < 20 ? 0x20 : 0xE0);
    return out;
}

// The table's names a game can write as a script string (no quote, no NUL, not blank: a
// blank name asks for the slot dialog instead).
std::vector<hostile::Name> scriptNames(const fs::path& root) {
    std::vector<hostile::Name> out;
    std::vector<hostile::Name> all = hostile::names();
    for (hostile::Name& n : hostile::rootedNames(root)) all.push_back(std::move(n));
    for (hostile::Name& n : all)
        if (n.name.find_first_of(std::string("'\0", 2)) == std::string::npos &&
            n.name.find_first_not_of(" \t") != std::string::npos)
            out.push_back(std::move(n));
    return out;
}

class HostilePaths : public BridgeScenario {
protected:
    // What `code` wrote to standard error: without a display, every message box is a line there.
    std::string messagesOf(const std::string& code) {
        testing::internal::CaptureStderr();
        runCode(code);
        return testing::internal::GetCapturedStderr();
    }
    // The error reports `code` made, each answered as the user closes it.
    std::vector<std::string> errorsOf(const std::string& code) {
        const size_t from = callCount();
        EXPECT_TRUE(waitIdle());
        executeCode(code);
        for (size_t answered = 0; answered < 5; ++answered) {
            bool idle = false;
            pumpUntil([&] {
                if (callsTo("zltError", from).size() > answered) return true;
                // As waitIdle looks: the signal is given back for the next request.
                if (checkForSingleEvent(evLibIsReady)) {
                    runSyncEvent(evLibIsReady);
                    idle = true;
                }
                return idle;
            });
            if (idle) break;
            call("errorResult");
        }
        std::vector<std::string> out;
        for (const auto& report : callsTo("zltError", from)) out.push_back(report.argument["desc"].get<std::string>());
        return out;
    }
};

TEST_F(HostilePaths, SavedStatesStayInsideTheSaveFolder) {
    startGame("@location Start\n@code\nx = 5\n");
    // The sentinels outside are states of this game, so that opening one would show.
    runCode("SAVEGAME 'state.sav'");
    const std::string state = readText(fs::path(nativePath(saveFolder())) / "state.sav");
    ASSERT_FALSE(state.empty());
    const fs::path root = folder.path() / "hostile";
    const fs::path saves = hostile::makeLayout(root, state);
    ASSERT_EQ(::mkfifo((saves / "pipe.sav").c_str(), 0600), 0);
    setString(saveDir, toBackslashes(saves.string()));
    const auto before = hostile::outsideFiles(root);
    runCode("x = 6");

    // What a file that cannot be written gives: a folder stands where the file would go.
    fs::create_directory(saves / "locked.sav");
    const std::vector<std::string> notWritten = errorsOf("SAVEGAME 'locked.sav'");
    ASSERT_FALSE(notWritten.empty());
    EXPECT_EQ(notWritten.front(), wideToUtf8(ZLTErrorText(104)));

    std::vector<hostile::Name> rows = scriptNames(root);
    rows.push_back({"PIPE.sav", "a named pipe in the save folder"});
    for (const hostile::Name& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(errorsOf("OPENGAME '" + row.name + "'"), std::vector<std::string>{}) << "as a missing file";
        EXPECT_EQ(variableNumber("x"), 6);
        if (row.name != "PIPE.sav") {
            EXPECT_EQ(errorsOf("SAVEGAME '" + row.name + "'"), notWritten);
        }
    }
    EXPECT_EQ(hostile::outsideFiles(root), before);

    // Inside the save folder: subfolders, other letter case, a ".." that stays inside.
    runCode("SAVEGAME 'SUB\\new.sav'");
    EXPECT_TRUE(fs::is_regular_file(saves / "sub" / "new.sav"));
    runCode("x = 7");
    runCode("OPENGAME 'sub/../sub/NEW.SAV'");
    EXPECT_EQ(variableNumber("x"), 6);
}

TEST_F(HostilePaths, PicturesAndSoundsStayInsideTheGameFolder) {
    const fs::path root = folder.path() / "hostile";
    const fs::path game = hostile::makeLayout(root, tinyWav());
    hostile::writeBytes(game / "Media" / "Door.wav", tinyWav());
    ASSERT_TRUE(contenttest::writeGame((game / "game.zlt").string(), "@location Start\n"));
    setString(contentPath, toBackslashes(game.string()));
    setString(gameFilePath, toBackslashes((game / "game.zlt").string()));
    call("restartGame");
    ASSERT_TRUE(waitIdle());
    const auto before = hostile::outsideFiles(root);

    for (const hostile::Name& row : scriptNames(root)) {
        SCOPED_TRACE(row.what);
        const size_t from = callCount();
        runCode("VIEW '" + row.name + "'");
        // Treated as a missing picture: the view is emptied, nothing outside is shown.
        const auto views = callsTo("zltView", from);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].argument, "");
        const std::string messages = messagesOf("PLAY '" + row.name + "'");
        EXPECT_NE(messages.find("Не удалось открыть звуковой файл: "), std::string::npos) << messages;
    }
    EXPECT_EQ(hostile::outsideFiles(root), before);

    // The game's own files in other letter case.
    const size_t from = callCount();
    runCode("VIEW 'media\\DOOR.WAV'");
    const auto views = callsTo("zltView", from);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].argument, "Media\\Door.wav");
    EXPECT_EQ(messagesOf("PLAY 'MEDIA/door.wav'"), "");
}

}  // namespace
