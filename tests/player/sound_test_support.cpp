/*
 * Builds square-wave WAV files, runs the sound module with SDL's disk driver writing its mix to a
 * file, and measures what arrives there. Everything lands in one temporary folder per process,
 * made on first use and removed at normal exit. A test calls startSound first, writes tones into
 * its game folder, takes byte positions with Output::mark and waitPast, then reads the samples
 * between them for peak or soundingFrames. Every wait goes through waitFor, which polls until its
 * deadline.
 */
#include "sound_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "config.h"
#include "sound.h"

namespace fs = std::filesystem;

namespace soundtest {

namespace {

// Generous, for a loaded machine and the sanitizer builds: waits end as soon as their
// condition holds.
constexpr auto kDeadline = std::chrono::seconds(20);

// Lowest byte first, whatever the host's byte order: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The folder of this test process: the disk driver's output and the game folders.
class ProcessFolder {
public:
    ProcessFolder() {
        std::string pattern = (fs::temp_directory_path() / "velnor-sound-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the writable buffer, and pattern then
        // holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ProcessFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& processFolder() {
    static ProcessFolder folder;
    return folder.path();
}

}  // namespace

std::string squareWav(int frames, int16_t amplitude, int period) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * kFrameBytes;
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    putLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2);  // PCM
    putLe(out, 2, 2);  // stereo
    putLe(out, kRate, 4);
    putLe(out, kRate * kFrameBytes, 4);
    putLe(out, kFrameBytes, 2);
    putLe(out, 16, 2);
    out += "data";
    putLe(out, dataBytes, 4);
    for (int i = 0; i < frames; ++i) {
        // With period 100, frames 0 to 49 are +amplitude and 50 to 99 are -amplitude.
        const int16_t value = (i % period) < period / 2 ? amplitude : static_cast<int16_t>(-amplitude);
        putLe(out, static_cast<uint16_t>(value), 2);
        putLe(out, static_cast<uint16_t>(value), 2);
    }
    return out;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

int framesOf(int milliseconds) {
    // Multiplied in 64 bits, since an int would overflow above 48695 ms. The result rounds down:
    // 150 ms gives 6615 frames.
    return static_cast<int>(static_cast<int64_t>(kRate) * milliseconds / 1000);
}

fs::path Output::path() {
    return processFolder() / "mixed.raw";
}

uint64_t Output::mark() {
    std::error_code error;
    const uint64_t size = fs::file_size(path(), error);
    // A file that cannot be measured, such as one not created yet, counts as 0. Rounding keeps
    // marks on a frame boundary: 4099 bytes become 4096.
    return error ? 0 : size - size % kFrameBytes;
}

uint64_t Output::waitPast(uint64_t from, int milliseconds) {
    const uint64_t target = from + static_cast<uint64_t>(framesOf(milliseconds)) * kFrameBytes;
    uint64_t now = mark();
    const bool reached = waitFor([&] {
        now = mark();
        return now >= target;
    });
    // EXPECT does not stop the test, so after a timeout the caller still gets the last position
    // seen, which is short of the target.
    EXPECT_TRUE(reached) << "the audio output stopped growing at " << now << " of " << target
                         << " bytes";
    return now;
}

std::vector<int16_t> Output::samples(uint64_t from, uint64_t to) {
    std::vector<int16_t> result;
    if (to <= from) return result;
    std::ifstream in(path(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    result.resize((to - from) / sizeof(int16_t));
    in.read(reinterpret_cast<char*>(result.data()), static_cast<std::streamsize>(to - from));
    // Cut to what was really read, so a range past the end of the file yields fewer samples, not
    // trailing zeros.
    result.resize(static_cast<size_t>(in.gcount()) / sizeof(int16_t));
    return result;
}

int peak(const std::vector<int16_t>& samples) {
    int result = 0;
    // Widened to int first, because the magnitude of -32768 does not fit in int16_t.
    for (int16_t s : samples) result = std::max(result, std::abs(static_cast<int>(s)));
    return result;
}

int soundingFrames(const std::vector<int16_t>& samples) {
    int result = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] != 0 || samples[i + 1] != 0) ++result;
    }
    return result;
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string shownBy(const std::function<void()>& call) {
    const fs::path capture = processFolder() / "shown.txt";
    // The swap is made on the descriptor, so it catches both stdio and iostream output. Flushing
    // before it keeps earlier text out of the capture; flushing again before the restore gets the
    // call's own text in.
    std::fflush(stderr);
    std::cerr.flush();
    const int saved = dup(STDERR_FILENO);
    const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0) std::abort();
    dup2(file, STDERR_FILENO);
    close(file);
    call();
    std::fflush(stderr);
    std::cerr.flush();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(capture, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string errorLine(const std::string& text) {
    return "Ошибка: " + text + "\n";
}

void SoundFixture::startSound(bool cache) {
    // No display: a message box is only its line on standard error.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Both variables must be in place before initSound leads SDL to open the device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Output::path().c_str(), 1);

    static int games = 0;
    // A new number for each start, so tests sharing a process never see each other's game files.
    content = processFolder() / ("game" + std::to_string(++games));
    fs::create_directories(content);
    ASSERT_TRUE(initConfigLock());
    setString(contentPath, content.string());
    setBool(soundCacheEnabled, cache);
    initSound();
    // The device opens on a thread of its own; these tests need it open.
    ASSERT_TRUE(waitFor([] { return soundDeviceState() != SoundDevice::opening; }));
    ASSERT_EQ(soundDeviceState(), SoundDevice::open);
    started_ = true;
    // A test that ran before in this process may have left mixed buffers on their way to the
    // output file; they are let through before this test takes its marks.
    static bool deviceUsed = false;
    // 150 ms is 26460 bytes, more than the 16384 of kSettleBytes. The first start skips this,
    // having no earlier output to let through.
    if (deviceUsed) Output::waitPast(Output::mark(), 150);
    deviceUsed = true;
}

void SoundFixture::TearDown() {
    if (started_) {
        // Torn down in the reverse order of startSound: sound first, then the configuration it was
        // started with.
        releaseSoundLock();
        destroyConfigLock();
    }
    std::error_code ignored;
    fs::remove_all(content, ignored);
}

void SoundFixture::writeTone(const std::string& name, int milliseconds, int16_t amplitude,
                             int period) {
    writeFile(content / name, squareWav(framesOf(milliseconds), amplitude, period));
}

}  // namespace soundtest
