// Without an audio device the library thread ends before it serves anything, and no game
// can start. A program of its own: once a process has opened the audio device it keeps it,
// so this can only be seen in a process that never had one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "exchange.h"
#include "libthread.h"
#include "syncstate.h"
#include "ui_loop.h"
#include "../../src/player/config.h"

namespace {
const std::string gamePath = std::string(BRIDGE_GAMES_DIR) + "/clicks.zlt";
}  // namespace

TEST(LibThreadSound, WithoutSoundTheLibraryThreadEndsAndNoGameStarts) {
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::optional<std::string> driver = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    initConfigLock();
    setBridgeMessageSink([](const std::string&, const std::string&) {});
    UiLoop ui;
    StartLibThread();
    ASSERT_TRUE(ui.runUntil([] { return libThreadEnded(); }));
    runGame(gamePath);
    EXPECT_FALSE(isGameRunning());
    EXPECT_TRUE(ui.stopLibThread());
    EXPECT_EQ(syncTable(), nullptr);
    setBridgeMessageSink(nullptr);
    if (driver) setenv("SDL_AUDIODRIVER", driver->c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}
