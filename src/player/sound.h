// Game sounds: one list of loaded sounds identified by the file name the game used, a mute
// flag, and an optional cache of finished sounds ("-enable-sound-cache").
#pragma once

#include <cstdint>
#include <string>

// Opens the default output device; false (after its message) when there is none.
bool initSound();
void playSound(const std::string& file, int32_t volume);
bool isSoundPlaying(const std::string& file);
void closeSound(bool all, const std::string& file);
void setSoundMuted(bool mute);
bool updateSound(const std::string& file, bool setVolume, int32_t volume);
// The end of the library thread: all sounds closed, the sound lock released.
void releaseSoundLock();
