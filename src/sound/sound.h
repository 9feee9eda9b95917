// Game sounds: one list of loaded sounds identified by the file name the game used, a mute
// flag, and an optional cache of finished sounds ("-enable-sound-cache").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Readies the sound module and starts opening the output device, which goes on on a
// thread of its own: the caller is never held up by the audio stack. Without a device the
// module stays usable and silent: playSound does nothing, isSoundPlaying answers false,
// closeSound and setSoundMuted are harmless. A sound asked for while the device is still
// opening waits for it, but never longer than soundDeviceWait after the opening began;
// when the device is not there by then, that sound is not played (one line on standard
// error) and later ones play once it is.
void initSound();
inline constexpr std::chrono::milliseconds soundDeviceWait{1000};

enum class SoundDevice { opening, open, none };
// Where the opening of the output device stands.
SoundDevice soundDeviceState();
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
