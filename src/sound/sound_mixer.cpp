// SDL2_mixer back end of the sound module: device, decoded sounds, channels.
//
// The device is opened once per process on a detached thread of its own; its outcome lives
// in a shared record that the thread holds a reference to, so that the thread may still be
// inside the audio stack when the process ends. The same thread first loads the sound
// library (sdl_library.h); every SDL and mixer call goes through its table. No mixer call is
// made before the record says open (which implies the table is loaded); after that, mixer
// calls come from the library thread (and channel ends from SDL's audio thread).
#include "sound_mixer.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "sdl_library.h"
#include "sound_decode.h"

namespace sound {

namespace {

// Mixer output: CD rate, 16-bit, stereo, 1024-frame buffers (about 23 ms).
constexpr int outputRate = 44100;
constexpr int outputChannels = 2;
constexpr int bufferFrames = 1024;
// Channels allocated at the start; doubled whenever a sound finds them all busy.
constexpr int initialChannels = 16;

std::atomic<uint64_t> endReports{0};

// Runs on SDL's audio thread (or on the thread that halts a channel), with the device
// locked: count the report and nothing else.
void onChannelFinished(int) {
    endReports.fetch_add(1, std::memory_order_release);
}

// The table of a loaded library. Only for code that runs while the device is open (or a
// decoded sound exists), which implies the table is loaded.
const sdl::Functions& lib() {
    return *sdl::loaded();
}

// The driver SDL was asked for, for the report of a failed start. Before the library is
// loaded that is what SDL itself would read: the environment.
std::string requestedDriver() {
    const sdl::Functions* loaded = sdl::loaded();
    const char* driver = loaded != nullptr ? loaded->getHint(SDL_HINT_AUDIODRIVER) : std::getenv("SDL_AUDIODRIVER");
    return driver != nullptr && *driver != '\0' ? "\"" + std::string(driver) + "\"" : "chosen by SDL";
}

void reportNoDevice(const std::string& driver, const char* why) {
    std::fprintf(stderr, "velnor: no sound: the audio driver %s could not be opened (%s); the game plays without sound\n",
                 driver.c_str(), why != nullptr && *why != '\0' ? why : "no reason given");
    std::fflush(stderr);
}

void reportNoLibrary(const std::string& why) {
    std::fprintf(stderr, "velnor: no sound: %s; the game plays without sound\n", why.c_str());
    std::fflush(stderr);
}

// Runs on the opening thread.
bool openOnce() {
    std::string why;
    const sdl::Functions* loaded = sdl::load(why);
    if (loaded == nullptr) {
        reportNoLibrary(why);
        return false;
    }
    const sdl::Functions& mixer = *loaded;
    // SDL would otherwise turn SIGINT and SIGTERM into quit events that nobody here reads,
    // and the player could no longer be interrupted or terminated.
    mixer.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (mixer.initSubSystem(SDL_INIT_AUDIO) != 0) {
        reportNoDevice(requestedDriver(), mixer.getError());
        return false;
    }
    // Loads the optional decoders; a format missing from the build just stays unavailable.
    mixer.init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS);
    if (mixer.openAudio(outputRate, MIX_DEFAULT_FORMAT, outputChannels, bufferFrames) != 0) {
        const char* current = mixer.currentAudioDriver();
        const std::string driver = current != nullptr ? "\"" + std::string(current) + "\"" : requestedDriver();
        reportNoDevice(driver, mixer.getError());  // the mixer's errors are SDL's
        mixer.quit();
        mixer.quitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mixer.allocateChannels(initialChannels);
    mixer.channelFinished(onChannelFinished);
    return true;
}

// The opening's outcome, shared by the opening thread and its askers. Held through a
// shared pointer that the thread keeps too, so that a thread still hanging in the audio
// stack when the process ends never touches a destroyed object.
struct Opening {
    std::mutex mutex;
    std::condition_variable ended;
    DeviceState state = DeviceState::opening;
    bool started = false;
    std::chrono::steady_clock::time_point startedAt;
};

std::shared_ptr<Opening>& opening() {
    static std::shared_ptr<Opening> shared = std::make_shared<Opening>();
    return shared;
}

void* openingThread(void* argument) {
    const std::unique_ptr<std::shared_ptr<Opening>> held(static_cast<std::shared_ptr<Opening>*>(argument));
    const std::shared_ptr<Opening> shared = *held;
    const bool opened = openOnce();
    {
        const std::lock_guard lock(shared->mutex);
        shared->state = opened ? DeviceState::open : DeviceState::none;
    }
    shared->ended.notify_all();
    return nullptr;
}

}  // namespace

void startOpeningDevice() {
    const std::shared_ptr<Opening> shared = opening();
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->started) return;
        shared->started = true;
        shared->startedAt = std::chrono::steady_clock::now();
    }
    // The thread's own reference travels through the start argument.
    auto held = std::make_unique<std::shared_ptr<Opening>>(shared);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, openingThread, held.get());
    pthread_attr_destroy(&attributes);
    if (failed == 0) {
        static_cast<void>(held.release());  // now the thread's
        // Named, so that a thread still inside the audio stack can be told from the others.
        pthread_setname_np(thread, openingThreadName);
        return;
    }
    reportNoDevice(requestedDriver(), "no thread to open it on");
    const std::lock_guard lock(shared->mutex);
    shared->state = DeviceState::none;
}

DeviceState deviceState() {
    const std::shared_ptr<Opening> shared = opening();
    const std::lock_guard lock(shared->mutex);
    return shared->state;
}

DeviceState waitForDevice(std::chrono::milliseconds budget) {
    const std::shared_ptr<Opening> shared = opening();
    std::unique_lock lock(shared->mutex);
    if (!shared->started) return shared->state;
    shared->ended.wait_until(lock, shared->startedAt + budget,
                             [&] { return shared->state != DeviceState::opening; });
    return shared->state;
}

uint64_t channelEndCount() {
    return endReports.load(std::memory_order_acquire);
}

int mixerVolume(float factor) {
    const double scaled = std::nearbyint(static_cast<double>(factor) * MIX_MAX_VOLUME);
    if (!(scaled < static_cast<double>(INT_MAX))) return INT_MAX;  // also NaN
    if (scaled < static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(scaled);
}

void Stream::ChunkFree::operator()(Mix_Chunk* chunk) const {
    // Halts any channel still playing the chunk before freeing it.
    lib().freeChunk(chunk);
}

Stream Stream::decode(std::span<const char> bytes, Failure& failure) {
    Stream stream;
    if (bytes.empty()) {
        // No format can be detected in no data (and SDL makes no memory file of it).
        failure = Failure::format;
        return stream;
    }
    // Decoded in a process of its own, under a cap on size and time (sound_decode.h); the
    // mixer gets the finished PCM, in its own format, and frees it with the chunk.
    PcmFormat format;
    int channels = 0;
    const sdl::Functions* mixer = sdl::loaded();
    if (mixer == nullptr || mixer->querySpec(&format.rate, &format.format, &channels) == 0) {
        failure = Failure::memory;
        return stream;
    }
    format.channels = channels;
    Pcm pcm;
    switch (decodeInProcess(bytes, format, pcm)) {
    case DecodeFailure::none:
        break;
    case DecodeFailure::unavailable:
        failure = Failure::memory;
        return stream;
    case DecodeFailure::refused:
        failure = Failure::format;
        return stream;
    }
    Mix_Chunk* chunk = mixer->quickLoadRaw(pcm.data, static_cast<Uint32>(pcm.length));
    if (chunk == nullptr) {
        mixer->free(pcm.data);
        failure = Failure::memory;
        return stream;
    }
    chunk->allocated = 1;  // Mix_FreeChunk frees the PCM with SDL_free
    stream.chunk_.reset(chunk);
    failure = Failure::none;
    return stream;
}

Stream::Stream(Stream&& other) noexcept
    : chunk_(std::move(other.chunk_)), channel_(std::exchange(other.channel_, -1)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
    chunk_ = std::move(other.chunk_);
    channel_ = std::exchange(other.channel_, -1);
    return *this;
}

Stream::~Stream() = default;

bool Stream::play() {
    if (!chunk_) return false;
    const sdl::Functions& mixer = lib();
    int channel = mixer.playChannelTimed(-1, chunk_.get(), 0, -1);
    if (channel < 0) {
        const int allocated = mixer.allocateChannels(-1);
        if (mixer.playing(-1) >= allocated) {
            mixer.allocateChannels(allocated < initialChannels ? initialChannels : allocated * 2);
            channel = mixer.playChannelTimed(-1, chunk_.get(), 0, -1);
        }
    }
    channel_ = channel;
    return channel >= 0;
}

bool Stream::isPlaying() const {
    // The channel may have been given to another sound since this one ended.
    return channel_ >= 0 && lib().playing(channel_) != 0 && lib().getChunk(channel_) == chunk_.get();
}

bool Stream::hasEnded() const {
    return channel_ >= 0 && !isPlaying();
}

void Stream::stop() {
    if (isPlaying()) lib().haltChannel(channel_);
}

void Stream::rewind() {
    // The mixer starts a chunk at its first sample on every play; what is left is to let go
    // of the channel, which may already belong to another sound.
    if (isPlaying()) lib().haltChannel(channel_);
    channel_ = -1;
}

void Stream::setVolume(float factor) {
    if (chunk_) lib().volumeChunk(chunk_.get(), mixerVolume(factor));
}

}  // namespace sound
