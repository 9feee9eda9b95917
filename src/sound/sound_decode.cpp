// The player's side of the decoder process: start it, hand it the file's bytes, take back at
// most the capped size of PCM within the time limit, and always end it.
//
// Invariants: the process is killed and reaped before decodeInProcess returns, whatever
// happened; no more than maxDecodedBytes is ever allocated for its answer; the library
// thread waits no longer than decodeMilliseconds. The player and the process talk over one
// socket pair (not pipes), so that a process that ends early cannot raise SIGPIPE here.
#include "sound_decode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sdl_library.h"

extern char** environ;

namespace sound {

namespace {

constexpr const char* decoderName = "velnor-sound-decoder";

std::mutex programLock;
std::string programOverride;

bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string runningProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0) return {};
    std::string exe(buffer.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

// One started decoder process and the player's end of its socket.
class DecoderProcess {
public:
    bool start(const std::string& program, const PcmFormat& format, uint64_t maxBytes, size_t inputBytes) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        socket_ = fds[0];
        const int theirs = fds[1];
        const std::string args[] = {program, std::to_string(format.rate), std::to_string(format.format),
                                    std::to_string(format.channels), std::to_string(maxBytes),
                                    std::to_string(inputBytes)};
        char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                        const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                        const_cast<char*>(args[4].c_str()), const_cast<char*>(args[5].c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
        // What a decoder prints about bad data is of no use to the user.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(theirs);
        if (spawned != 0) pid_ = -1;
        return pid_ > 0;
    }

    int socket() const { return socket_; }

    ~DecoderProcess() {
        if (socket_ >= 0) ::close(socket_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

private:
    int socket_ = -1;
    pid_t pid_ = -1;
};

// The answer as it arrives: the header, then the PCM it announces.
class Answer {
public:
    explicit Answer(uint64_t maxBytes) : maxBytes_(maxBytes) {}
    // A buffer exists only when the sound library is loaded (it was allocated through it).
    ~Answer() {
        if (pcm_.data != nullptr) sdl::loaded()->free(pcm_.data);
    }

    // Room for the next bytes; empty when no more are wanted (refused or complete).
    std::span<uint8_t> room() {
        if (refused_) return {};
        if (headerRead_ < sizeof header_)
            return {reinterpret_cast<uint8_t*>(&header_) + headerRead_, sizeof header_ - headerRead_};
        return {pcm_.data + pcmRead_, pcm_.length - pcmRead_};
    }

    void received(size_t count) {
        if (headerRead_ < sizeof header_) {
            headerRead_ += count;
            if (headerRead_ == sizeof header_) takeHeader();
        } else {
            pcmRead_ += count;
        }
    }

    bool refused() const { return refused_; }
    bool complete() const { return !refused_ && headerRead_ == sizeof header_ && pcmRead_ == pcm_.length; }
    Pcm take() { return std::exchange(pcm_, Pcm{}); }

private:
    void takeHeader() {
        const DecodeHeader expected = makeHeader(DecodeStatus::decoded, 0);
        if (std::memcmp(header_.magic, expected.magic, sizeof header_.magic) != 0 ||
            header_.status != static_cast<uint32_t>(DecodeStatus::decoded) || header_.length > maxBytes_) {
            refused_ = true;
            return;
        }
        // The mixer frees the PCM with SDL's own free, so it is allocated with SDL's malloc.
        const sdl::Functions* mixer = sdl::loaded();
        pcm_.length = header_.length;
        pcm_.data = mixer != nullptr ? static_cast<uint8_t*>(mixer->malloc(header_.length > 0 ? header_.length : 1))
                                     : nullptr;
        if (pcm_.data == nullptr) {
            pcm_.length = 0;
            refused_ = true;
        }
    }

    uint64_t maxBytes_;
    DecodeHeader header_{};
    size_t headerRead_ = 0;
    Pcm pcm_;
    uint64_t pcmRead_ = 0;
    bool refused_ = false;
};

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sends the bytes and reads the answer until the process closes its end, the answer is
// refused or the time is up. False when the time ran out or the exchange broke off.
bool exchange(int fd, std::span<const char> bytes, Answer& answer) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(decodeMilliseconds);
    size_t sent = 0;
    bool sending = true;
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd poller{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        const int ready = ::poll(&poller, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        if (sending && (poller.revents & POLLOUT)) {
            const size_t chunk = std::min<size_t>(bytes.size() - sent, 1 << 20);
            const ssize_t n = ::send(fd, bytes.data() + sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) sending = false;
            if (sent == bytes.size()) {
                ::shutdown(fd, SHUT_WR);
                sending = false;
            }
        }
        if (poller.revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::span<uint8_t> room = answer.room();
            if (room.empty()) return true;  // refused, or more than it announced
            const ssize_t n = ::recv(fd, room.data(), room.size(), MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (n > 0) answer.received(static_cast<size_t>(n));
            if (answer.refused()) return true;
        }
    }
}

}  // namespace

uint64_t maxDecodedBytes(const PcmFormat& format) {
    const uint64_t sampleBytes = SDL_AUDIO_BITSIZE(format.format) / 8;
    return static_cast<uint64_t>(maxSoundSeconds) * static_cast<uint64_t>(format.rate) *
           static_cast<uint64_t>(format.channels) * sampleBytes;
}

void setDecoderProgram(std::string path) {
    const std::lock_guard<std::mutex> guard(programLock);
    programOverride = std::move(path);
}

std::string decoderProgram() {
    {
        const std::lock_guard<std::mutex> guard(programLock);
        if (!programOverride.empty()) return programOverride;
    }
    std::vector<std::string> places;
    const std::string here = runningProgramFolder();
    if (!here.empty()) {
        places.push_back(here + "/" + decoderName);
        places.push_back(here + "/../libexec/velnor/" + decoderName);
    }
    places.push_back(std::string(VELNOR_LIBEXEC_DIR) + "/" + decoderName);
    // A program run from the build tree (the test programs, the benchmarks) uses the
    // decoder built there; an installed program never looks into a build folder.
    const std::string buildFolder = VELNOR_BUILD_FOLDER "/";
    if ((here + "/").starts_with(buildFolder)) places.push_back(VELNOR_BUILT_DECODER);
    for (const std::string& place : places)
        if (isExecutable(place)) return place;
    return {};
}

DecodeFailure decodeInProcess(std::span<const char> bytes, const PcmFormat& format, Pcm& out) {
    out = Pcm{};
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return DecodeFailure::refused;  // SDL reads at most that
    const std::string program = decoderProgram();
    const uint64_t maxBytes = maxDecodedBytes(format);
    if (program.empty() || maxBytes == 0) return DecodeFailure::unavailable;
    Answer answer(maxBytes);
    {
        DecoderProcess process;
        if (!process.start(program, format, maxBytes, bytes.size())) return DecodeFailure::unavailable;
        if (!exchange(process.socket(), bytes, answer) || !answer.complete()) return DecodeFailure::refused;
    }  // the process is gone here
    out = answer.take();
    return DecodeFailure::none;
}

}  // namespace sound
