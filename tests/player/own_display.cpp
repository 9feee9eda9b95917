// The test program's own Xvfb: started with -displayfd, so that it picks a free display
// number and says which; ended (SIGTERM, then waited for) by a static guard at exit.
#include "own_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testdisplay {

namespace {

struct OwnServer {
    pid_t pid = -1;
    ~OwnServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

OwnServer& ownServer() {
    static OwnServer server;
    return server;
}

// The display number Xvfb writes to the pipe, or empty when it did not start.
std::string startServer() {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return "";
    }
    ownServer().pid = pid;
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    return number;
}

}  // namespace

bool ensureDisplay() {
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') return true;
    static const std::string number = startServer();
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace testdisplay
