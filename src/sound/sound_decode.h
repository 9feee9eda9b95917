// Decoding one sound in the decoder process (velnor-sound-decoder): what the player and that
// process agree on, and the player's side of it.
//
// A sound's decoded size is capped at ten minutes of the device's format (10 minutes of
// 44.1 kHz stereo 16-bit is 105,840,000 bytes), and the decoding at a few seconds. A sound
// past either is refused: the decoder process is killed, the player's own memory grows by
// no more than the cap, and the library thread waits no longer than the time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sound {

// The decoded size of a sound of this many seconds in this format is the cap.
constexpr int maxSoundSeconds = 600;
// Wall time the player waits for one sound, from the start of the decoder process to its
// last byte of PCM.
constexpr int decodeMilliseconds = 5000;
// Processor time the decoder process may use (a backstop behind the wall time).
constexpr unsigned decoderCpuSeconds = 6;

// The decoder's address space: room for the libraries (a MIDI sound font among them), two
// copies of the file's bytes and a decoder's working copies of a sound of the largest size.
constexpr uint64_t decoderAddressSpace(uint64_t maxBytes, uint64_t inputBytes) {
    return 256ull * 1024 * 1024 + 3 * maxBytes + 2 * inputBytes;
}

enum class DecodeStatus : uint32_t { decoded = 0, undecodable = 1, tooLarge = 2 };

// The decoder's answer begins with this; `length` bytes of PCM follow a decoded sound.
struct DecodeHeader {
    char magic[4];
    uint32_t status;
    uint64_t length;
};
static_assert(sizeof(DecodeHeader) == 16);

inline DecodeHeader makeHeader(DecodeStatus status, uint64_t length) {
    return DecodeHeader{{'V', 'S', 'N', 'D'}, static_cast<uint32_t>(status), length};
}

// The device format a sound is decoded into.
struct PcmFormat {
    int rate = 0;
    uint16_t format = 0;  // SDL's audio format code
    int channels = 0;
};

// The cap for that format: maxSoundSeconds of it.
uint64_t maxDecodedBytes(const PcmFormat& format);

// A decoded sound: PCM allocated with SDL_malloc, owned by whoever takes it.
struct Pcm {
    uint8_t* data = nullptr;
    uint64_t length = 0;
};

enum class DecodeFailure {
    none,
    unavailable,  // the decoder process could not be started or talked to
    refused,      // no decoder took the data, or it was over the size or the time limit
};

// Decodes the bytes of a sound file in a decoder process. On success `out` holds the PCM.
DecodeFailure decodeInProcess(std::span<const char> bytes, const PcmFormat& format, Pcm& out);

// The decoder program: one set here wins; otherwise it is looked for next to the running
// program, in ../libexec/velnor from there, in the installed libexec folder and last where
// the build put it. Empty when none is found.
void setDecoderProgram(std::string path);
std::string decoderProgram();

}  // namespace sound
