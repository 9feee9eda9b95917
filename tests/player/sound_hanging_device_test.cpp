// An audio stack that hangs while the device opens holds up nothing: here SDL's audio start
// waits for a session bus that takes the connection and never answers (as a bus that is
// stuck does). The module is ready at once, a sound asked for meanwhile is given up after a
// bounded wait, and the process still ends cleanly with the opening thread stuck.
// A program of its own, since the device is opened once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config.h"
#include "silent_bus.h"
#include "sound.h"
#include "sound_test_support.h"

using namespace soundtest;
namespace fs = std::filesystem;

namespace {

class SoundHangingDevice : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        folder = fs::temp_directory_path() / ("velnor-hanging-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(silentbus::pointSessionBusAtSilentOne());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        writeFile(folder / "a.wav", squareWav(framesOf(200), 8000));
        ASSERT_TRUE(initConfigLock());
        setString(contentPath, folder.string());
        setBool(soundCacheEnabled, false);
    }
    void TearDown() override {
        destroyConfigLock();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

// Forks a child that starts the opening (which gets stuck on the silent bus), asks for a
// sound and exits; the child must end with status 0 soon after.
void expectAProcessWithAStuckOpeningEnds() {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        initSound();
        playSound("a.wav", 100);
        releaseSoundLock();
        std::exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 400 && ended == 0; ++wait) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) ::usleep(50 * 1000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the process did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(SoundHangingDevice, NothingWaitsForItBeyondTheBoundAndTheProcessStillEnds) {
    // A process whose opening thread is stuck in the audio stack ends with its own status
    // (static objects destroyed, exit handlers run): a child, forked before this process
    // opens anything, starts its own opening, which gets stuck, and exits; it must be gone
    // soon after. Only while this process has no opening thread yet (its first run of the
    // test): a child forked later would inherit the opening's state without its thread.
    static bool openedBefore = false;
    if (!openedBefore) expectAProcessWithAStuckOpeningEnds();
    openedBefore = true;

    initSound();
    // The call came back while the opening still hangs.
    EXPECT_EQ(soundDeviceState(), SoundDevice::opening);

    const auto before = std::chrono::steady_clock::now();
    const std::string said = shownBy([] {
        playSound("a.wav", 100);
        playSound("a.wav", 100);
    });
    const auto waited = std::chrono::steady_clock::now() - before;
    // Each play gives up once the opening has had its time; the second one does not wait
    // again. (A bound on the outcome, not a speed goal: the opening never ends here.)
    EXPECT_LT(waited, soundDeviceWait * 3);
    EXPECT_EQ(soundDeviceState(), SoundDevice::opening);
    // Said once per process.
    static bool saidBefore = false;
    EXPECT_EQ(said, saidBefore ? "" : "velnor: the audio device is still opening; sounds asked for until it is open are not played\n");
    saidBefore = true;
    EXPECT_FALSE(isSoundPlaying("a.wav"));
    EXPECT_EQ(loadedSoundCount(), 0u);
    EXPECT_EQ(shownBy([] {
                  setSoundMuted(true);
                  closeSound(true, "");
              }),
              "");
    releaseSoundLock();
}

}  // namespace
