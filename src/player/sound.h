// Game sounds: one list of loaded sounds identified by the file name the game used, a mute
// flag, and an optional cache of finished sounds ("-enable-sound-cache").
#pragma once

#include <cstddef>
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

// For tests and diagnostics: the number of entries in the sound list (ended sounds already
// settled), and how many channel ends (a sound reaching its end, or being stopped) the audio
// back end has reported so far. Once the latter has grown past a sound's end, isSoundPlaying
// already answers false for it.
size_t loadedSoundCount();
uint64_t soundEndReports();
