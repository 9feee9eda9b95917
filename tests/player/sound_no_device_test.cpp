// Without an audio device the game plays silently: no box, one line on standard error that
// names the driver, and every sound operation harmless. A program of its own: once a process
// has opened the audio device it keeps it, so this can only be seen in a process that never
// had one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "config.h"
#include "sound.h"
#include "sound_test_support.h"

using namespace soundtest;
namespace fs = std::filesystem;

namespace {

TEST(SoundWithoutDevice, ThePlayerSaysSoOnceAndEveryOperationIsHarmless) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const fs::path content = fs::temp_directory_path() / ("velnor-no-device-" + std::to_string(::getpid()));
    fs::create_directories(content);
    writeFile(content / "a.wav", squareWav(framesOf(200), 8000));
    ASSERT_TRUE(initConfigLock());
    setString(contentPath, content.string());
    setBool(soundCacheEnabled, false);

    const std::string said = shownBy([] {
        initSound();
        EXPECT_TRUE(waitFor([] { return soundDeviceState() != SoundDevice::opening; }));
    });
    EXPECT_EQ(soundDeviceState(), SoundDevice::none);
    // One line, no box, once per process (the device is tried once); it names the driver
    // that failed.
    static bool triedBefore = false;
    EXPECT_EQ(said.find("Ошибка"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), triedBefore ? 0 : 1) << said;
    if (!triedBefore) {
        EXPECT_NE(said.find("\"no-such-driver\""), std::string::npos) << said;
    }
    triedBefore = true;

    // Play does nothing (not even for a file that is there, or for no name), is-playing
    // answers no, mute and close are harmless; a second start of the module says nothing more.
    for (bool cache : {false, true}) {
        setBool(soundCacheEnabled, cache);
        EXPECT_EQ(shownBy([] {
                      initSound();
                      playSound("a.wav", 100);
                      playSound("missing.wav", 100);
                      playSound("", 100);
                      EXPECT_FALSE(isSoundPlaying("a.wav"));
                      EXPECT_EQ(loadedSoundCount(), 0u);
                      setSoundMuted(true);
                      setSoundMuted(false);
                      closeSound(false, "a.wav");
                      closeSound(true, "");
                      releaseSoundLock();
                  }),
                  "")
            << "cache " << cache;
    }
    destroyConfigLock();
    fs::remove_all(content);
}

}  // namespace
