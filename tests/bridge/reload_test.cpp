// Loading the changed game file again through the library thread: a restart starts the new
// version from its start; keeping the place saves the world, loads the new file and opens
// the world again without running the start location, so variables keep their values and
// new code runs from then on. Both are refused, never waited for, while the game is busy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "exchange.h"
#include "libthread.h"
#include "libthread_fixture.h"
#include "reload.h"
#include "shell/config.h"
#include "syncstate.h"

namespace fs = std::filesystem;

namespace {

constexpr int actCount = 0;
constexpr int actMessage = 1;

class ReloadTest : public LibThreadFixture {
public:
    ReloadTest() : LibThreadFixture("clicks.zlt") {}

    void SetUp() override {
        LibThreadFixture::SetUp();
        folder_ = fs::path(testing::TempDir()) / ("velnor-reload-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        game_ = folder_ / "game.zlt";
        fs::copy_file(fs::path(BRIDGE_GAMES_DIR) / "clicks.zlt", game_, fs::copy_options::overwrite_existing);
        setString(gameFilePath, game_.string());
        page.callMethod("restartGame");
        ASSERT_TRUE(waitFor([&] { return contents("main", "Counting") > 0; }));
        ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 1") > 0; }));
        ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 2") > 0; }));
        waitIdle();
        // The author rebuilds the game.
        fs::copy_file(fs::path(BRIDGE_GAMES_DIR) / "reloaded.zlt", game_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        LibThreadFixture::TearDown();
        fs::remove_all(folder_);
    }
    void waitIdle() {
        ASSERT_TRUE(waitFor([] { return checkForSingleEvent(evLibIsReady); }));
        runSyncEvent(evLibIsReady);
    }
    // Repeats the request until it is taken (the thread may still be finishing the last one).
    bool askUntilTaken(bool (*request)()) {
        return ui->runUntil([&] { return request(); });
    }

private:
    fs::path folder_, game_;
};

}  // namespace

TEST_F(ReloadTest, RestartStartsTheNewVersionFromItsStart) {
    ASSERT_TRUE(askUntilTaken(restartChangedGame));
    ASSERT_TRUE(waitFor([&] { return contents("main", "Started anew.") == 1; }));
    ASSERT_TRUE(clickUntil(actCount, [&] { return contents("main", "click 101") == 1; }));
    EXPECT_TRUE(messages().empty());
}

TEST_F(ReloadTest, KeepingThePlaceKeepsTheWorldAndRunsTheNewCode) {
    ASSERT_TRUE(askUntilTaken(continueChangedGame));
    // The world comes back whole: the texts the page shows are sent again.
    ASSERT_TRUE(waitFor([&] { return contents("main", "click 2") >= 2; }));
    waitIdle();
    ASSERT_TRUE(ui->runUntil([&] {
        executeCode("GOSUB 'extra'");
        return contents("main", "new code, clicks = 2") == 1;
    }));
    EXPECT_EQ(contents("main", "Started anew."), 0u);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(fs::exists(reloadStatePath()));
}

TEST_F(ReloadTest, ABusyGameRefusesBothAndGoesOn) {
    ASSERT_TRUE(clickUntil(actMessage, [&] { return page.count("zltMsg") == 1; }));
    EXPECT_FALSE(continueChangedGame());
    EXPECT_FALSE(restartChangedGame());
    page.callMethod("msgResult");
    ASSERT_TRUE(askUntilTaken(continueChangedGame));
    ASSERT_TRUE(ui->runUntil([&] {
        executeCode("GOSUB 'extra'");
        return contents("main", "new code, clicks = 2") == 1;
    }));
}
