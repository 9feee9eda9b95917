// An audio stack that hangs while the device opens does not hold up the library thread: the
// game starts and its first text reaches the page, also when its first location plays a
// sound (which gives up on the device after its bounded wait), and the thread still stops.
// A program of its own: the device is opened once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/mixersound.h"
#include "dispatcher.h"
#include "exchange.h"
#include "libthread.h"
#include "recording_page.h"
#include "shell/config.h"
#include "shell/report.h"
#include "silent_bus.h"
#include "sound/sound.h"
#include "syncstate.h"
#include "ui_loop.h"

namespace {

TEST(LibThreadStuckSound, TheGameStartsAndStopsWhileTheDeviceStillOpens) {
    ASSERT_TRUE(silentbus::pointSessionBusAtSilentOne());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static MixerSound sound;  // the sound module, wired as the program wires it
    setGameSound(&sound);
    initConfigLock();
    setString(contentPath, BRIDGE_GAMES_DIR);
    setString(saveDir, testing::TempDir() + "bridge-stuck-sound-saves");
    setBool(soundCacheEnabled, false);
    setReporter([](const std::string&, const std::string&) {});
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    dispatcher.bindJsMethods(1);
    setPageView(&page);
    {
        UiLoop ui;
        StartLibThread();
        // A game without sounds, then one that plays in its first location.
        for (const auto& [game, text] : {std::pair{"clicks.zlt", "Counting"}, std::pair{"silent.zlt", "playing 0"}}) {
            setString(gameFilePath, std::string(BRIDGE_GAMES_DIR) + "/" + game);
            page.clear();
            EXPECT_TRUE(ui.runUntil([&] {
                if (page.lastMain().find(text) != std::string::npos) return true;
                if (!isGameRunning()) page.callMethod("restartGame");
                return false;
            })) << game << ": " << page.lastMain();
            EXPECT_EQ(soundDeviceState(), SoundDevice::opening) << "the opening was expected to hang";
            EXPECT_TRUE(ui.stopGame()) << game;
        }
        EXPECT_TRUE(ui.stopLibThread());
        EXPECT_EQ(syncTable(), nullptr);
    }
    setPageView(nullptr);
    setReporter(nullptr);
    destroyConfigLock();
}

}  // namespace
