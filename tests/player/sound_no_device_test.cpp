// Without an audio device the sound module says so once and then stays out of the way.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config.h"
#include "sound.h"
#include "sound_test_support.h"

using namespace soundtest;

namespace {

TEST(SoundWithoutDevice, InitFailsWithItsMessageAndLaterCallsDoNothing) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_TRUE(initConfigLock());
    setBool(soundCacheEnabled, false);
    bool started = true;
    EXPECT_EQ(shownBy([&] { started = initSound(); }),
              errorLine("Не удалось запустить звуковую подсистему"));
    EXPECT_FALSE(started);
    // Not to be called after a failed start; if they are, nothing is shown and nothing kept.
    EXPECT_EQ(shownBy([] {
                  playSound("a.wav", 100);
                  playSound("", 100);
                  setSoundMuted(true);
                  closeSound(true, "");
                  releaseSoundLock();
              }),
              "");
    EXPECT_FALSE(isSoundPlaying("a.wav"));
    EXPECT_EQ(loadedSoundCount(), 0u);
    destroyConfigLock();
}

}  // namespace
