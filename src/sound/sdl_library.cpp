// Loads the sound library once; after a failed load every call says no sound.
//
// The mixer is opened with RTLD_NOW (a missing function shows at once, not in the middle of a
// sound) and RTLD_LOCAL (its symbols and those of its dependencies stay out of the program's
// own look-ups). dlsym on the mixer's handle also finds the functions of SDL2 itself, which
// the mixer depends on. The handle is kept until the process ends: the audio thread and the
// decoded sounds live in it.
#include "sdl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace sound::sdl {

namespace {

struct Loader {
    std::mutex nameLock;
    std::string name = mixerLibraryName;
    std::once_flag once;
    Functions table{};
    std::string why;  // the failure, written once inside the once
    std::atomic<const Functions*> ready{nullptr};
};

Loader& loader() {
    static Loader instance;
    return instance;
}

// The loader's last message, or a plain one when it gave none.
std::string loaderError() {
    const char* error = ::dlerror();
    return error != nullptr && *error != '\0' ? error : "no reason given";
}

// Resolves one function into its slot; false (and `why`) when the library lacks it.
template <typename Function>
bool resolve(void* handle, const char* name, Function& slot, std::string& why) {
    ::dlerror();
    void* address = ::dlsym(handle, name);
    if (address == nullptr) {
        why = "the function " + std::string(name) + " is missing (" + loaderError() + ")";
        return false;
    }
    slot = reinterpret_cast<Function>(address);
    return true;
}

bool resolveAll(void* handle, Functions& f, std::string& why) {
    return resolve(handle, "SDL_SetHint", f.setHint, why) && resolve(handle, "SDL_GetHint", f.getHint, why) &&
           resolve(handle, "SDL_InitSubSystem", f.initSubSystem, why) &&
           resolve(handle, "SDL_QuitSubSystem", f.quitSubSystem, why) &&
           resolve(handle, "SDL_GetError", f.getError, why) &&
           resolve(handle, "SDL_GetCurrentAudioDriver", f.currentAudioDriver, why) &&
           resolve(handle, "SDL_malloc", f.malloc, why) && resolve(handle, "SDL_free", f.free, why) &&
           resolve(handle, "Mix_Init", f.init, why) && resolve(handle, "Mix_Quit", f.quit, why) &&
           resolve(handle, "Mix_OpenAudio", f.openAudio, why) &&
           resolve(handle, "Mix_QuerySpec", f.querySpec, why) &&
           resolve(handle, "Mix_AllocateChannels", f.allocateChannels, why) &&
           resolve(handle, "Mix_ChannelFinished", f.channelFinished, why) &&
           resolve(handle, "Mix_QuickLoad_RAW", f.quickLoadRaw, why) &&
           resolve(handle, "Mix_FreeChunk", f.freeChunk, why) &&
           resolve(handle, "Mix_PlayChannelTimed", f.playChannelTimed, why) &&
           resolve(handle, "Mix_Playing", f.playing, why) && resolve(handle, "Mix_GetChunk", f.getChunk, why) &&
           resolve(handle, "Mix_HaltChannel", f.haltChannel, why) &&
           resolve(handle, "Mix_VolumeChunk", f.volumeChunk, why);
}

void loadOnce(Loader& state) {
    std::string name;
    {
        const std::lock_guard guard(state.nameLock);
        name = state.name;
    }
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        state.why = "the sound library " + name + " could not be loaded (" + loaderError() + ")";
        return;
    }
    std::string missing;
    if (!resolveAll(handle, state.table, missing)) {
        // Kept loaded: unloading a library whose start may have made threads is not safe.
        state.why = "the sound library " + name + " cannot be used: " + missing;
        return;
    }
    state.ready.store(&state.table, std::memory_order_release);
}

}  // namespace

const Functions* load(std::string& why) {
    Loader& state = loader();
    std::call_once(state.once, [&state] { loadOnce(state); });
    const Functions* table = state.ready.load(std::memory_order_acquire);
    if (table == nullptr) why = state.why;
    return table;
}

const Functions* loaded() {
    return loader().ready.load(std::memory_order_acquire);
}

void setLibraryName(std::string name) {
    Loader& state = loader();
    const std::lock_guard guard(state.nameLock);
    state.name = std::move(name);
}

}  // namespace sound::sdl
