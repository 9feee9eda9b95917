// soundbench: plays one sound file once and reports what it cost, as one JSON line.
//
//     soundbench player FILE     through the player's sound module (decoder process, caps)
//     soundbench inprocess FILE  decoded whole inside this process, as SDL_mixer does it
//                                when asked directly (the player's way before the decoder
//                                process; run it only under an address-space limit)
//
// Reported: the wall time of the load, whether the sound plays, the peak resident memory of
// this process and of the largest decoder process it started (getrusage).
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config.h"
#include "sound.h"

namespace {

long peakKb(int who) {
    struct rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

bool inProcess(const std::string& file) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
    return chunk != nullptr && Mix_PlayChannel(-1, chunk, 0) >= 0;
}

bool throughPlayer(const std::string& file) {
    const std::filesystem::path path = std::filesystem::absolute(file);
    initConfigLock();
    setBool(soundCacheEnabled, false);
    setString(contentPath, path.parent_path().string());
    initSound();
    // playSound waits a bounded time for the device; without one nothing is measured.
    const std::string name = path.filename().string();
    playSound(name, 100);
    if (soundDeviceState() != SoundDevice::open) return false;
    return isSoundPlaying(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soundbench player|inprocess FILE\n");
        return 2;
    }
    const std::string mode = argv[1], file = argv[2];
    const auto start = std::chrono::steady_clock::now();
    const bool plays = mode == "inprocess" ? inProcess(file) : throughPlayer(file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"mode\": \"%s\", \"seconds\": %.3f, \"plays\": %s, \"selfPeakKb\": %ld, \"decoderPeakKb\": %ld}\n",
                mode.c_str(), seconds, plays ? "true" : "false", peakKb(RUSAGE_SELF), peakKb(RUSAGE_CHILDREN));
    std::fflush(stdout);
    std::_Exit(0);
}
