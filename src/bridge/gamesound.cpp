// The sound in place for the library thread; silence unless the program put one there.
#include "gamesound.h"

#include <atomic>

namespace {

class Silence final : public GameSound {
public:
    void start() override {}
    void release() override {}
    void play(const std::string&, int32_t) override {}
    bool isPlaying(const std::string&) override { return false; }
    void close(bool, const std::string&) override {}
    void setMuted(bool) override {}
};

Silence silence;
std::atomic<GameSound*> current{&silence};

}  // namespace

void setGameSound(GameSound* sound) { current.store(sound != nullptr ? sound : &silence); }

GameSound& gameSound() { return *current.load(); }
