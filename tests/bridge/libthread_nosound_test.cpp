// Without an audio device the library thread goes on: the game starts, its sounds do
// nothing and the game hears that none plays; nothing is shown. A program of its own: once
// a process has opened the audio device it keeps it, so this can only be seen in a process
// that never had one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/mixersound.h"
#include "dispatcher.h"
#include "exchange.h"
#include "libthread.h"
#include "recording_page.h"
#include "shell/config.h"
#include "shell/report.h"
#include "syncstate.h"
#include "ui_loop.h"

namespace {

const std::string gamePath = std::string(BRIDGE_GAMES_DIR) + "/silent.zlt";

TEST(LibThreadSound, WithoutSoundTheGamePlaysSilently) {
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::optional<std::string> driver = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    static MixerSound sound;  // the sound module, wired as the program wires it
    setGameSound(&sound);
    initConfigLock();
    setString(gameFilePath, gamePath);
    setString(contentPath, BRIDGE_GAMES_DIR);
    setString(saveDir, testing::TempDir() + "bridge-no-sound-saves");
    setBool(soundCacheEnabled, false);
    std::mutex mutex;
    std::vector<std::string> shown;
    setReporter([&](const std::string& text, const std::string&) {
        std::lock_guard lock(mutex);
        shown.push_back(text);
    });
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    dispatcher.bindJsMethods(1);
    setPageView(&page);
    {
        UiLoop ui;
        StartLibThread();
        page.callMethod("restartGame");
        EXPECT_TRUE(ui.runUntil([&] { return page.lastMain().find("playing 0") != std::string::npos; }))
            << page.lastMain();
        EXPECT_FALSE(libThreadEnded());
        EXPECT_TRUE(isGameRunning());
        // A click still runs: the library thread serves requests as usual.
        EXPECT_TRUE(ui.runUntil([&] {
            if (page.lastMain().find("again 0") != std::string::npos) return true;
            page.callMethod("executeAction", PageValue::array({0}));
            return false;
        })) << page.lastMain();
        page.callMethod("setMute", PageValue::array({true}));
        // The stop and the end of the thread, as the window's close makes them.
        EXPECT_TRUE(ui.stopGame());
        EXPECT_TRUE(ui.stopLibThread());
        EXPECT_EQ(syncTable(), nullptr);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(shown, std::vector<std::string>{});
    }
    setPageView(nullptr);
    setReporter(nullptr);
    destroyConfigLock();
    if (driver) setenv("SDL_AUDIODRIVER", driver->c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
