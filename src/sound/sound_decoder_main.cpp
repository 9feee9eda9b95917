// velnor-sound-decoder: decodes one game sound for the player, in a process of its own, so
// that a hostile file can cost the player neither its memory nor its library thread.
//
// The player starts it with the device's format and the largest decoded size it accepts:
//     velnor-sound-decoder RATE FORMAT CHANNELS MAX_BYTES FILE_BYTES
// It reads the file's bytes (FILE_BYTES of them) from standard input, decodes them with SDL_mixer
// into exactly that format (format detected from the data) and answers on standard output
// with a header (sound_decode.h) followed, on success, by the PCM.
//
// Before it looks at a byte of the file it limits itself: its address space (so that no
// decoder can grow it past a few times MAX_BYTES), its processor time, its files (no core
// file, no file written, no descriptor kept from the player). SDL is told to use its dummy
// audio driver: the decoder never opens a real device. The player bounds the wall time and
// kills the process when it is over time or its answer too large.
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound_decode.h"

namespace {

void limit(int resource, rlim_t value) {
    const struct rlimit bound = {value, value};
    setrlimit(resource, &bound);
}

// Everything the process may use, set before the data is read.
void limitSelf(uint64_t maxBytes, uint64_t inputBytes) {
    // Descriptors other than the three standard ones came from the player by mistake.
    if (close_range(3, ~0U, 0) != 0)
        for (int fd = 3; fd < 1024; ++fd) close(fd);
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_CPU, sound::decoderCpuSeconds);
    limit(RLIMIT_AS, static_cast<rlim_t>(sound::decoderAddressSpace(maxBytes, inputBytes)));
}

bool writeAll(const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int answer(sound::DecodeStatus status, const void* pcm, uint64_t length) {
    const sound::DecodeHeader header = sound::makeHeader(status, length);
    const bool ok = writeAll(&header, sizeof header) && (length == 0 || writeAll(pcm, length));
    // No clean-up: the mixer's teardown is of no use to a process that ends here.
    _exit(ok ? 0 : 1);
}

// Exactly `size` bytes, or none when the input ends early.
std::vector<char> readInput(uint64_t size) {
    std::vector<char> bytes(size);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(STDIN_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return bytes;
}

bool number(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t rate = 0, format = 0, channels = 0, maxBytes = 0, inputBytes = 0;
    if (argc != 6 || !number(argv[1], rate) || !number(argv[2], format) || !number(argv[3], channels) ||
        !number(argv[4], maxBytes) || !number(argv[5], inputBytes) || rate == 0 || rate > 1000000 ||
        format > 0xFFFF || channels == 0 || channels > 8 || inputBytes > INT_MAX)
        return 2;
    limitSelf(maxBytes, inputBytes);
    const std::vector<char> bytes = readInput(inputBytes);
    if (bytes.empty()) answer(sound::DecodeStatus::undecodable, nullptr, 0);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 3;
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS);
    // No change allowed: what is decoded is exactly the format the player's device plays.
    if (Mix_OpenAudioDevice(static_cast<int>(rate), static_cast<Uint16>(format), static_cast<int>(channels), 1024,
                            nullptr, 0) != 0)
        return 3;
    SDL_RWops* memory = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (memory == nullptr) return 3;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(memory, 1);
    if (chunk == nullptr) answer(sound::DecodeStatus::undecodable, nullptr, 0);
    if (chunk->alen > maxBytes) answer(sound::DecodeStatus::tooLarge, nullptr, 0);
    answer(sound::DecodeStatus::decoded, chunk->abuf, chunk->alen);
}
