// The sound module's audio back end on SDL2_mixer: the output device, opened once and kept
// until the process ends, and the decoded sounds that play on it.
//
// Every decoded sound is a whole chunk of PCM in the device's format, so playing it never
// reads a file. A playing sound holds a mixer channel of its own; when every channel is busy
// the mixer is given more, so any number of sounds can play at once. The mixer reports each
// end of a channel on its audio thread; the only thing done there is counting the report,
// since no SDL_mixer call may be made from that thread. Whoever asks a sound whether it still
// plays gets the mixer's own answer, so an ended sound reads as stopped at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct Mix_Chunk;

namespace sound {

// The output device. It is opened through SDL (which honours SDL_AUDIODRIVER) on a thread
// of its own, so that an audio stack that is slow or hangs (a driver waiting on a session
// bus that never answers) holds up nobody: the thread is detached and never waited for at
// exit. That thread first loads the sound library (sdl_library.h); a library that cannot
// be loaded leaves no device. The device is kept until the process ends.
enum class DeviceState { opening, open, none };
// The opening thread's name (as the system shows it); the thread exists only while the
// device is opening.
inline constexpr const char* openingThreadName = "velnor-audio";

// Starts opening the device the first time it is called; later calls do nothing. A device
// that cannot be opened is reported once, as one line on standard error naming the driver
// (or the sound library that could not be loaded, with the loader's reason).
void startOpeningDevice();
// Where the opening stands now; opening before startOpeningDevice() was called.
DeviceState deviceState();
// Waits until the opening has ended, but no longer than until `budget` after it began;
// opening when that time has passed first. No mixer call may be made unless this or
// deviceState() answered open.
DeviceState waitForDevice(std::chrono::milliseconds budget);

// How many channel ends (a sound reaching its end, or being halted) the mixer has reported
// since the device was opened.
uint64_t channelEndCount();

// A decoded sound. It plays once per play(); each play starts from its beginning.
class Stream {
public:
    enum class Failure { none, memory, format };
    // Decodes the bytes of a sound file (format detected from the data) in the decoder
    // process, under its caps on size and time (sound_decode.h). The bytes are not needed
    // afterwards. memory: the decoder process could not be started or the PCM not be handed
    // to the mixer; format: no decoder took the data, or the sound was over a cap.
    static Stream decode(std::span<const char> bytes, Failure& failure);

    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    ~Stream();

    // Starts the sound on a free channel (the mixer gets more channels when all are busy).
    // False when it could not be started.
    bool play();
    // True while the mixer is playing this sound.
    bool isPlaying() const;
    // True when the sound was started and the mixer has finished it since.
    bool hasEnded() const;
    // Halts the sound if it plays.
    void stop();
    // Back to the start: the next play() begins at the first sample. Used on a stopped or
    // ended sound.
    void rewind();
    // volume / 100 as the games give it, or 0 while muted; mapped onto the mixer's 0..128.
    void setVolume(float factor);

    explicit operator bool() const { return chunk_ != nullptr; }

private:
    struct ChunkFree {
        void operator()(Mix_Chunk* chunk) const;
    };
    Stream() = default;

    std::unique_ptr<Mix_Chunk, ChunkFree> chunk_;
    int channel_ = -1;  // the channel of the last play(), -1 after rewind() or before play()
};

// The mixer volume for a volume factor: factor * 128, rounded, saturated to the int range.
// The mixer itself caps values above 128 and ignores negative ones.
int mixerVolume(float factor);

}  // namespace sound
