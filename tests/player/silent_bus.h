// A session bus that is stuck: a listening socket that nobody accepts on, so that a client's
// connection completes and then hears nothing. SDL's audio start waits on such a bus (for a
// long time), which is how the tests make the audio device's opening hang.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace silentbus {

class SilentBus {
public:
    explicit SilentBus(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              ::listen(fd_, 64) == 0;
    }
    ~SilentBus() {
        if (fd_ >= 0) ::close(fd_);
        // Only by the process that made it: a forked child leaves it to its parent.
        std::error_code ignored;
        if (::getpid() == owner_) std::filesystem::remove(path_, ignored);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    bool ok() const { return ok_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_ = ::getpid();
    int fd_ = -1;
    bool ok_ = false;
};

// Points DBUS_SESSION_BUS_ADDRESS at one silent bus for the whole process, never closed
// before the process ends: an opening stuck on it stays stuck for every repetition of a test.
inline bool pointSessionBusAtSilentOne() {
    static const SilentBus bus(std::filesystem::temp_directory_path() /
                               ("velnor-silent-bus-" + std::to_string(::getpid())));
    if (!bus.ok()) return false;
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.path().string()).c_str(), 1) == 0;
}

}  // namespace silentbus
