// Whole-file reading and the replace-by-rename writing of the zlt tool.
#include "fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zltsrc {

namespace {

// Reads errno, so it has to run straight after the failing call, before another library call can
// change it.
std::string reason(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& out, std::string& message) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        message = reason("open", path);
        return false;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. The
    // message is built before fclose, which may set errno itself.
    const bool ok = !std::ferror(f);
    if (!ok) message = reason("read", path);
    std::fclose(f);
    return ok;
}

bool writeFileReplacing(const std::string& path, std::string_view content, std::string& message) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        message = reason("create a temporary file next to", path);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so done advances by what was accepted and the rest is
    // sent again; a call interrupted by a signal is repeated.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (!ok) message = reason("write", temp);
    // close can report a write error that was delayed until then, so the rename waits for it; an
    // earlier message is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        message = reason("write", temp);
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        message = reason("replace", path);
    }
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace zltsrc
