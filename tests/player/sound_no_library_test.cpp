// A sound library that cannot be loaded (not installed, or some other library under its name)
// is the same as no audio device: the game plays silently, one line on standard error names
// the library and the loader's reason, no box, every sound operation harmless, and nothing of
// SDL is ever loaded into the process. Each case runs in a child process of its own, since
// the library is loaded (or not) once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config.h"
#include "sdl_library.h"
#include "sound.h"
#include "sound_test_support.h"

using namespace soundtest;
namespace fs = std::filesystem;

namespace {

// What the child found wrong, as its exit status.
enum ChildFailure { childOk = 0, deviceNotNone = 10, soundPlays = 11, soundLoaded = 12, sdlMapped = 13, setupFailed = 14 };

bool sdlInThisProcess() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libSDL2") != std::string::npos;
}

// In the child: the module with the given mixer library name, every operation once, and a
// second start of the module.
int soundWithLibrary(const std::string& library, const fs::path& content) {
    sound::sdl::setLibraryName(library);
    if (!initConfigLock()) return setupFailed;
    setString(contentPath, content.string());
    for (bool cache : {false, true}) {
        setBool(soundCacheEnabled, cache);
        initSound();
        if (!waitFor([] { return soundDeviceState() != SoundDevice::opening; })) return deviceNotNone;
        if (soundDeviceState() != SoundDevice::none) return deviceNotNone;
        playSound("a.wav", 100);
        playSound("missing.wav", 100);
        playSound("", 100);
        if (isSoundPlaying("a.wav")) return soundPlays;
        if (loadedSoundCount() != 0) return soundLoaded;
        setSoundMuted(true);
        setSoundMuted(false);
        closeSound(false, "a.wav");
        closeSound(true, "");
        releaseSoundLock();
    }
    return sdlInThisProcess() ? sdlMapped : childOk;
}

struct ChildRun {
    int status = -1;
    std::string said;  // the child's standard error
};

ChildRun runChild(const std::string& library, const fs::path& content) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        const int failure = soundWithLibrary(library, content);
        std::fflush(nullptr);
        ::_exit(failure);
    }
    ::close(fds[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.said.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

TEST(SoundWithoutLibrary, TheGamePlaysSilentlyAndTheLineNamesTheLibraryAndTheReason) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const fs::path content = fs::temp_directory_path() / ("velnor-no-library-" + std::to_string(::getpid()));
    fs::create_directories(content);
    writeFile(content / "a.wav", squareWav(framesOf(200), 8000));

    struct Case {
        const char* library;
        const char* said;    // the line, up to the loader's reason
        const char* reason;  // part of the loader's own text
    };
    const Case cases[] = {
        {"libvelnor-no-such-mixer.so.0",
         "velnor: no sound: the sound library libvelnor-no-such-mixer.so.0 could not be loaded (",
         "cannot open shared object file"},
        // A library that is there but is not the mixer: the first function is missing.
        {"libz.so.1", "velnor: no sound: the sound library libz.so.1 cannot be used: the function SDL_SetHint is missing (",
         "undefined symbol: SDL_SetHint"},
    };
    for (const Case& c : cases) {
        const ChildRun run = runChild(c.library, content);
        EXPECT_EQ(run.status, childOk) << c.library << "\n" << run.said;
        // One line for the whole run (two starts of the module), no box.
        EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
        EXPECT_EQ(run.said.find("Ошибка"), std::string::npos) << run.said;
        EXPECT_EQ(run.said.rfind(c.said, 0), 0u) << run.said;
        EXPECT_NE(run.said.find(c.reason), std::string::npos) << run.said;
        EXPECT_NE(run.said.find("; the game plays without sound\n"), std::string::npos) << run.said;
    }
    fs::remove_all(content);
}

}  // namespace
