// The engine's own file access with names as games on other systems write them: backslash
// separators and letter case that does not match, for the game file, included files and
// saved states; names that exist as written are opened as before, and no name a game
// writes leaves the game's folder.
#include <filesystem>

#include "errors.h"
#include "pathresolve.h"
#include "state.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zlttest::gameFile;
using zlttest::mainText;
using zlttest::u16;

namespace {

class PathResolveTest : public zlttest::GameFolderTest {
protected:
    PathResolveTest() : GameFolderTest("pathresolve") {}

    void writeGames() {
        fs::create_directories(dir / "Game" / "Libs");
        zlttest::writeFile(dir / "Game" / "Main.zlt",
                           gameFile({{u"start", u"", u"*P 'start'"}, {u"two", u"", u"*P 'two'"}}));
        zlttest::writeFile(dir / "Game" / "Libs" / "Extra.zlt", gameFile({{u"extra", u"", u"*P 'extra'"}}));
        zlttest::writeFile(dir / "secret.zlt", gameFile({{u"secret", u"", u"*P 'secret'"}}));
    }
};

TEST_F(PathResolveTest, GameFileIncludedFileAndSavesWithBackslashesAndOtherCase) {
    writeGames();
    // The player's form of the path: backslashes, other letter case in every component.
    const std::string player = zlt::slashPath(path("GAME/main.ZLT"));
    std::string backslashed = player;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_TRUE(ZLTLoadGameWorld(u16(backslashed))) << zlt::eng.errorCode;
    ASSERT_TRUE(ZLTRestartGame());
    EXPECT_EQ(mainText(), "start");

    // Included relative to the game's folder, named in other case and with a backslash. The
    // game directory is empty for a backslash path, so the name is taken against the
    // current folder: the player makes it the game's folder.
    EXPECT_TRUE(zlt::eng.gameDirectory.empty());
    struct CurrentFolder {
        fs::path before = fs::current_path();
        ~CurrentFolder() { fs::current_path(before); }
    } restore;
    fs::current_path(dir / "Game");
    EXPECT_TRUE(ZLTExecString(u"INCLIB 'libs\\EXTRA.zlt' & GOTO 'extra'")) << zlt::eng.errorCode;
    EXPECT_EQ(mainText(), "extra");
    EXPECT_FALSE(ZLTExecString(u"INCLIB '..\\secret.zlt'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);

    // Saves into a folder named in other case, and opened again the same way.
    fs::create_directories(dir / "Saves");
    std::string save = path("saves") + "/1.sav";
    std::replace(save.begin(), save.end(), '/', '\\');
    ASSERT_TRUE(ZLTSaveGame(u16(save), false)) << zlt::eng.errorCode;
    EXPECT_TRUE(fs::exists(dir / "Saves" / "1.sav"));
    EXPECT_FALSE(fs::exists(dir / "saves"));
    ASSERT_TRUE(ZLTExecString(u"GOTO 'two'"));
    std::string reopen = path("SAVES") + "/1.SAV";
    std::replace(reopen.begin(), reopen.end(), '/', '\\');
    // Opening reloads the included file, again against the current folder.
    ASSERT_TRUE(ZLTOpenSavedGame(u16(reopen), false)) << zlt::eng.errorCode;
    EXPECT_EQ(mainText(), "extra");
}

TEST_F(PathResolveTest, SlashedGameFolderKeepsIncludesInside) {
    writeGames();
    ASSERT_TRUE(ZLTLoadGameWorld(u16(path("Game/Main.zlt"))));
    EXPECT_EQ(zlt::eng.gameDirectory, u16(path("Game/")));  // unchanged for names as written
    ASSERT_TRUE(ZLTRestartGame());
    EXPECT_TRUE(ZLTExecString(u"INCLIB 'LIBS\\extra.ZLT' & GOTO 'extra'")) << zlt::eng.errorCode;
    EXPECT_EQ(mainText(), "extra");
    EXPECT_FALSE(ZLTExecString(u"INCLIB '..\\SECRET.zlt'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
    // As written too, a name outside the game's folder is not opened.
    EXPECT_FALSE(ZLTExecString(u"INCLIB '../secret.zlt'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
}

TEST_F(PathResolveTest, OpenPathLeavesExistingPathsAlone) {
    writeGames();
    const std::string asWritten = path("Game/Main.zlt");
    EXPECT_EQ(zlt::resolveOpenPath(asWritten, "", false), asWritten);
    EXPECT_EQ(zlt::resolveOpenPath(path("game/main.zlt"), "", false), asWritten);
    EXPECT_EQ(zlt::resolveOpenPath(path("game/none.zlt"), "", false), path("game/none.zlt"));
    // For writing, a missing last name is kept as written inside the resolved folder.
    EXPECT_EQ(zlt::resolveOpenPath(path("GAME/new.sav"), "", true), path("Game/new.sav"));
    EXPECT_EQ(zlt::resolveOpenPath(path("GAME/LIBS/extra.zlt"), "", true), path("Game/Libs/Extra.zlt"));
}

}  // namespace
