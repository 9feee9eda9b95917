// Names a hostile game writes for the files the engine opens itself (INCLIB, OPENQST, the
// included files a saved state lists): each is refused with error 104 and reaches no file
// outside the game's folder, while names inside it (other letter case, subfolders, a ".."
// that stays inside) keep working. Also: named pipes and other files that are not regular
// files never block the engine, as a game file, an included file or a saved state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "errors.h"
#include "gamefile.h"
#include "hostile_names.h"
#include "pathresolve.h"
#include "state.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zlttest::gameFile;
using zlttest::mainText;
using zlttest::u16;

namespace {

class HostilePathTest : public zlttest::GameFolderTest {
protected:
    HostilePathTest() : GameFolderTest("hostile") {}

    // The layout of hostile_names.h with a game in the base folder; every sentinel outside
    // is a game file whose location "outside" a leaked include would add.
    void makeGame() {
        base = hostile::makeLayout(dir, gameFile({{u"outside", u"", u"*P 'outside'"}}));
        zlttest::writeFile(base / "Game.zlt", gameFile({{u"start", u"", u"*P 'start'"}}));
        zlttest::writeFile(base / "sub" / "Extra.zlt", gameFile({{u"extra", u"", u"*P 'extra'"}}));
        fs::create_symlink(base / "sub" / "Extra.zlt", base / "link-in.zlt");
        ASSERT_TRUE(ZLTLoadGameWorld(u16((base / "Game.zlt").string()))) << zlt::eng.errorCode;
        ASSERT_TRUE(ZLTRestartGame());
        before = hostile::outsideFiles(dir);
    }

    fs::path base;
    std::map<std::string, std::string> before;
};

std::vector<hostile::Name> allHostileNames(const fs::path& root) {
    std::vector<hostile::Name> all = hostile::names();
    for (hostile::Name& n : hostile::rootedNames(root)) all.push_back(std::move(n));
    return all;
}

TEST_F(HostilePathTest, TheResolverRefusesEveryHostileNameForReadingAndWriting) {
    makeGame();
    for (const hostile::Name& row : allHostileNames(dir)) {
        for (const bool forWriting : {false, true}) {
            std::string out;
            EXPECT_FALSE(zlt::confineName(base.string(), row.name, forWriting, out))
                << row.what << (forWriting ? " (writing)" : " (reading)") << " -> " << out;
        }
    }
    // Names inside the folder are found, as written or in other letter case.
    const struct {
        const char* name;
        bool forWriting;
        fs::path expected;
    } inside[] = {
        {"sub\\EXTRA.ZLT", false, base / "sub" / "Extra.zlt"},
        {"sub/../game.zlt", false, base / "sub" / ".." / "Game.zlt"},
        {"link-in.zlt", false, base / "link-in.zlt"},
        {"SUB/new.sav", true, base / "sub" / "new.sav"},
        {"/game.zlt", false, base / "Game.zlt"},
    };
    for (const auto& row : inside) {
        std::string out;
        EXPECT_TRUE(zlt::confineName(base.string(), row.name, row.forWriting, out)) << row.name;
        EXPECT_EQ(out, row.expected.string()) << row.name;
    }
    EXPECT_EQ(hostile::outsideFiles(dir), before);
}

TEST_F(HostilePathTest, IncludedFilesAndOtherGamesStayInsideTheGameFolder) {
    makeGame();
    const int32_t locations = static_cast<int32_t>(zlt::eng.locations.size());
    for (const hostile::Name& row : allHostileNames(dir)) {
        SCOPED_TRACE(row.what);
        for (const bool include : {true, false}) {
            zlt::resetError();
            zlt::loadNamedGameFile(u16(row.name), include);
            EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_FILE_NOT_FOUND) << (include ? "INCLIB" : "OPENQST");
            EXPECT_EQ(static_cast<int32_t>(zlt::eng.locations.size()), locations);
            EXPECT_EQ(zlt::findLocation(u"outside"), -1);
        }
    }
    // Through the statements, and through the included files a saved state lists.
    EXPECT_FALSE(ZLTExecString(u"INCLIB '../../../.bashrc'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(ZLTExecString(u"OPENQST 'dir-out\\x'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
    zlt::resetError();
    zlt::eng.includedFiles = {u"sub\\extra.zlt", u"..\\..\\x"};
    zlt::reloadIncludedFiles();
    EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(zlt::findLocation(u"outside"), -1);
    EXPECT_NE(zlt::findLocation(u"extra"), -1) << "the name inside is still loaded";
    zlt::freeIncludedFiles();

    // Inside the folder: other letter case, a link that stays inside, ".." that stays inside.
    EXPECT_TRUE(ZLTExecString(u"INCLIB 'SUB\\extra.ZLT' & GOTO 'extra'")) << ZLTGetErrorInfo().code;
    EXPECT_EQ(mainText(), "extra");
    EXPECT_TRUE(ZLTExecString(u"FREELIB & INCLIB 'link-in.zlt' & GOTO 'extra'")) << ZLTGetErrorInfo().code;
    EXPECT_TRUE(ZLTExecString(u"OPENQST 'sub/../game.zlt'")) << ZLTGetErrorInfo().code;
    EXPECT_EQ(mainText(), "start");
    EXPECT_EQ(hostile::outsideFiles(dir), before);
}

// Runs `open` on its own thread; false when it did not return within a few seconds (it is
// then let go by writers that open the pipe, as often as it waits for one).
bool returnsSoon(const std::function<void()>& open, const fs::path& pipe) {
    auto done = std::async(std::launch::async, open);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    do {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    return false;
}

TEST_F(HostilePathTest, NamedPipesAndDevicesAreNotOpened) {
    makeGame();
    const fs::path pipe = base / "pipe.zlt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::function<bool()> open;
    } rows[] = {
        {"game file", [&] { return ZLTLoadGameWorld(u16(pipe.string())); }},
        {"device as game file", [&] { return ZLTLoadGameWorld(u"/dev/zero"); }},
        {"included file", [&] { return ZLTExecString(u"INCLIB 'PIPE.zlt'"); }},
        {"saved state", [&] { return ZLTOpenSavedGame(u16(pipe.string()), false); }},
        {"device as saved state", [&] { return ZLTOpenSavedGame(u"/dev/zero", false); }},
    };
    for (const auto& row : rows) {
        bool result = true;
        EXPECT_TRUE(returnsSoon([&] { result = row.open(); }, pipe)) << row.what << " blocked";
        EXPECT_FALSE(result) << row.what;
        EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND) << row.what;
    }
    std::string bytes;
    EXPECT_FALSE(zlt::readFileBytes(u16(pipe.string()), bytes));
    // A save onto a pipe replaces the pipe with the saved state and does not wait either.
    bool saved = false;
    EXPECT_TRUE(returnsSoon([&] { saved = ZLTSaveGame(u16(pipe.string()), false); }, pipe));
    EXPECT_TRUE(saved) << ZLTGetErrorInfo().code;
    EXPECT_TRUE(fs::is_regular_file(pipe));
    EXPECT_EQ(mainText(), "start");
}

}  // namespace
