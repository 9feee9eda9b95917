// The sound library (SDL2_mixer and the SDL2 under it), loaded into the player's process with
// dlopen the first time the audio device is opened, not linked into the program: its two dozen
// libraries would otherwise be loaded, and their symbols searched, at every start of the
// player, before main, even by a game that plays no sound.
//
// Invariants: the library is loaded at most once per process; after a failed load every call
// says no sound, and nothing calls into SDL. The table of functions is written once, before
// loaded() can return it, and never changes afterwards. The library is never unloaded.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <string>

namespace sound::sdl {

// The mixer library's file name, as the dynamic loader looks it up.
inline constexpr const char* mixerLibraryName = "libSDL2_mixer-2.0.so.0";

// Every SDL and SDL_mixer function the sound module calls, resolved from the loaded library.
struct Functions {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_GetHint) getHint;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_GetCurrentAudioDriver) currentAudioDriver;
    decltype(&SDL_malloc) malloc;
    decltype(&SDL_free) free;
    decltype(&Mix_Init) init;
    decltype(&Mix_Quit) quit;
    decltype(&Mix_OpenAudio) openAudio;
    decltype(&Mix_QuerySpec) querySpec;
    decltype(&Mix_AllocateChannels) allocateChannels;
    decltype(&Mix_ChannelFinished) channelFinished;
    decltype(&Mix_QuickLoad_RAW) quickLoadRaw;
    decltype(&Mix_FreeChunk) freeChunk;
    // Mix_PlayChannel with no time limit (older mixers define it as a macro over this one).
    decltype(&Mix_PlayChannelTimed) playChannelTimed;
    decltype(&Mix_Playing) playing;
    decltype(&Mix_GetChunk) getChunk;
    decltype(&Mix_HaltChannel) haltChannel;
    decltype(&Mix_VolumeChunk) volumeChunk;
};

// Loads the library the first time it is called (from any thread; a second caller waits for
// the first) and answers the table, or null when it could not be loaded; then `why` says
// which library or function was missing and the loader's reason. Later calls give the same
// answer (and the same `why`).
const Functions* load(std::string& why);

// The table once load() has succeeded; null before, and for good after a failed load.
const Functions* loaded();

// The mixer library's file name that load() opens: mixerLibraryName unless one was set with
// setLibraryName (tests use it to see a library that cannot be loaded). Only before the first
// load(); later it changes nothing.
void setLibraryName(std::string name);

}  // namespace sound::sdl
