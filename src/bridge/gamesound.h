// The sounds a game plays, as the bridge sees them: the few calls of the library thread
// and the engine's sound callbacks. The program puts the real sound module behind it at
// start-up; until then, and wherever nothing is put in place, the game plays silently.
// Every call comes from the library thread; the implementation in place must outlive it.
#pragma once

#include <cstdint>
#include <string>

class GameSound {
public:
    virtual ~GameSound() = default;
    // The library thread starts: the output device may begin to open (never waits for it).
    virtual void start() = 0;
    // The library thread ends: every sound closed.
    virtual void release() = 0;
    virtual void play(const std::string& file, int32_t volume) = 0;
    virtual bool isPlaying(const std::string& file) = 0;
    // All sounds, or the one the game named `file`.
    virtual void close(bool all, const std::string& file) = 0;
    virtual void setMuted(bool mute) = 0;
};

// Puts `sound` in place (null: silence again). Called before the library thread starts.
void setGameSound(GameSound* sound);
// The sound in place.
GameSound& gameSound();
