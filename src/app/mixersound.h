// The game's sounds played by the sound module (SDL2_mixer): what the program puts behind
// the bridge's GameSound.
#pragma once

#include "bridge/gamesound.h"
#include "sound/sound.h"

class MixerSound final : public GameSound {
public:
    void start() override { initSound(); }
    void release() override { releaseSoundLock(); }
    void play(const std::string& file, int32_t volume) override { playSound(file, volume); }
    bool isPlaying(const std::string& file) override { return isSoundPlaying(file); }
    void close(bool all, const std::string& file) override { closeSound(all, file); }
    void setMuted(bool mute) override { setSoundMuted(mute); }
};
