// Test-only stand-in for the sound module, linked into the bridge tests only while the sound
// module's library is not part of the build. Like SDL, it fails to start with an unknown
// audio driver named in SDL_AUDIODRIVER.
#include <cstdlib>
#include <cstring>

#include "../../../src/player/sound.h"

bool initSound() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0;
}
void playSound(const std::string&, int32_t) {}
bool isSoundPlaying(const std::string&) { return false; }
void closeSound(bool, const std::string&) {}
void setSoundMuted(bool) {}
bool updateSound(const std::string&, bool, int32_t) { return true; }
void releaseSoundLock() {}
