// SDL2_mixer back end of the sound module: device, decoded sounds, channels.
#include "sound_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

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

bool openOnce() {
    // SDL would otherwise turn SIGINT and SIGTERM into quit events that nobody here reads,
    // and the player could no longer be interrupted or terminated.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Loads the optional decoders; a format missing from the build just stays unavailable.
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID |
             MIX_INIT_OPUS);
    if (Mix_OpenAudio(outputRate, MIX_DEFAULT_FORMAT, outputChannels, bufferFrames) != 0) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(initialChannels);
    Mix_ChannelFinished(onChannelFinished);
    return true;
}

}  // namespace

bool openDevice() {
    static const bool opened = openOnce();
    return opened;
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
    Mix_FreeChunk(chunk);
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
    if (Mix_QuerySpec(&format.rate, &format.format, &channels) == 0) {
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
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(pcm.data, static_cast<Uint32>(pcm.length));
    if (chunk == nullptr) {
        SDL_free(pcm.data);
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
    int channel = Mix_PlayChannel(-1, chunk_.get(), 0);
    if (channel < 0) {
        const int allocated = Mix_AllocateChannels(-1);
        if (Mix_Playing(-1) >= allocated) {
            Mix_AllocateChannels(allocated < initialChannels ? initialChannels : allocated * 2);
            channel = Mix_PlayChannel(-1, chunk_.get(), 0);
        }
    }
    channel_ = channel;
    return channel >= 0;
}

bool Stream::isPlaying() const {
    // The channel may have been given to another sound since this one ended.
    return channel_ >= 0 && Mix_Playing(channel_) != 0 && Mix_GetChunk(channel_) == chunk_.get();
}

bool Stream::hasEnded() const {
    return channel_ >= 0 && !isPlaying();
}

void Stream::stop() {
    if (isPlaying()) Mix_HaltChannel(channel_);
}

void Stream::rewind() {
    // The mixer starts a chunk at its first sample on every play; what is left is to let go
    // of the channel, which may already belong to another sound.
    if (isPlaying()) Mix_HaltChannel(channel_);
    channel_ = -1;
}

void Stream::setVolume(float factor) {
    if (chunk_) Mix_VolumeChunk(chunk_.get(), mixerVolume(factor));
}

}  // namespace sound
