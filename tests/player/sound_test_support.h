// Pieces the sound tests share: generated WAV files, the mixed output that SDL's disk audio
// driver writes to a file, what the player shows through its message boxes, and a fixture
// with a fresh game folder and an initialised sound module for every test.
//
// The audio device is opened once per process, with SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE
// pointing into that process's folder; CTest runs every test in a process of its own, and
// tests that follow one another in one process start after the earlier output has passed. The disk
// driver paces itself like a real device, so the output file grows at 44100 frames a second;
// the tests wait for the file to grow, never for the clock, and read the frames back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace soundtest {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;  // 16-bit stereo

// The bytes of a 16-bit stereo 44100 Hz WAV file holding a square wave of the given number
// of frames that swings between +amplitude and -amplitude, a full period every `period`
// frames. No sample is 0.
std::string squareWav(int frames, int16_t amplitude, int period = 100);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

int framesOf(int milliseconds);

// The mixed output the disk driver writes.
class Output {
public:
    // Where the driver writes (set before the device is opened).
    static std::filesystem::path path();
    // The bytes written so far, rounded down to whole frames.
    static uint64_t mark();
    // Waits until at least `milliseconds` of output has been written after `from`; the
    // position reached. Fails the test after a generous deadline.
    static uint64_t waitPast(uint64_t from, int milliseconds);
    // The samples (both channels) written between two marks.
    static std::vector<int16_t> samples(uint64_t from, uint64_t to);
};

// Output written after a change to the mixer may still hold a few buffers mixed before
// it: this many bytes are skipped after a mark before the effect of a change is judged.
constexpr uint64_t kSettleBytes = 4 * 1024 * kFrameBytes;

int peak(const std::vector<int16_t>& samples);
// The number of frames with a non-zero sample in either channel.
int soundingFrames(const std::vector<int16_t>& samples);

// Waits until the condition holds; false after a generous deadline.
bool waitFor(const std::function<bool()>& condition);

// What the call showed through the player's message boxes (their standard error lines).
std::string shownBy(const std::function<void()>& call);
// The standard error line of one error box.
std::string errorLine(const std::string& text);

// A fresh game folder (contentPath) and an initialised sound module, with or without the
// sound cache; everything is closed and the folder removed afterwards.
class SoundFixture : public ::testing::Test {
protected:
    void startSound(bool cache);
    void TearDown() override;

    std::filesystem::path content;  // the game folder
    // Writes a square-wave WAV into the game folder.
    void writeTone(const std::string& name, int milliseconds, int16_t amplitude, int period = 100);

private:
    bool started_ = false;
};

}  // namespace soundtest
