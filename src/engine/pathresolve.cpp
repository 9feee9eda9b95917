// The resolver of game file names: exact names first, then a per-component look-up that
// ignores letter case, and a final check that the result lies inside the folder the name
// is relative to. Nothing here raises an engine error or keeps state.
#include "pathresolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "text.h"

namespace zlt {

namespace {

bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The canonical form of an existing path (symbolic links, "." and ".." resolved).
bool canonical(const std::string& path, std::string& out) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    out = real;
    std::free(real);
    return true;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool inside(const std::string& real, const std::string& realBase) {
    if (realBase == "/") return true;
    return real == realBase ||
           (real.size() > realBase.size() && real.compare(0, realBase.size(), realBase) == 0 &&
            real[realBase.size()] == '/');
}

std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    const std::string native = slashPath(name);
    size_t start = 0;
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        std::string part = native.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// The entry of `folder` whose name matches `part` ignoring letter case, the first in byte
// order; empty when there is none or the folder cannot be read.
std::string caseMatch(const std::string& folder, const std::string& part) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    const std::string key = nameCaseKey(part);
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (nameCaseKey(candidate) != key) continue;
        if (best.empty() || candidate < best) best = candidate;
    }
    ::closedir(dir);
    return best;
}

// "C:..." : a drive of the system the game was written on, which means nothing here.
bool hasDrivePrefix(std::string_view name) {
    const char c = name.empty() ? '\0' : name[0];
    return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

}  // namespace

std::string slashPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string nameCaseKey(std::string_view name) {
    Text wide = fromUtf8(name);
    upperText(wide);
    return toUtf8(wide);
}

bool resolveInFolder(std::string_view base, std::string_view name, bool lastMayBeMissing, std::string& out) {
    const std::string baseNative = slashPath(base);
    const std::string root = baseNative.empty() ? "." : baseNative;
    std::string realBase;
    if (!isFolder(root) || !canonical(root, realBase)) return false;

    const std::vector<std::string> parts = components(name);
    std::string resolved;  // the resolved components, '/' separated
    auto below = [&](const std::string& rel) { return rel.empty() ? root : root + (root.back() == '/' ? "" : "/") + rel; };
    int depth = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string found;
        if (part == "..") {
            if (--depth < 0) return false;
            found = part;
        } else {
            ++depth;
            const std::string folder = below(resolved);
            if (entryExists(folder + "/" + part)) found = part;
            else found = caseMatch(folder, part);
            if (found.empty()) {
                if (!(lastMayBeMissing && i + 1 == parts.size())) return false;
                found = part;
            }
        }
        if (!resolved.empty()) resolved += '/';
        resolved += found;
    }

    const std::string result = below(resolved);
    std::string realResult;
    const bool exists = entryExists(result);
    if (!canonical(exists ? result : parentOf(result), realResult) || !inside(realResult, realBase)) return false;
    if (!exists && !lastMayBeMissing) return false;
    out = baseNative.empty() ? (resolved.empty() ? root : resolved) : result;
    return true;
}

bool confineName(std::string_view base, std::string_view name, bool forWriting, std::string& out) {
    if (name.empty() || name.size() > kMostNameBytes || name.find('\0') != std::string_view::npos ||
        hasDrivePrefix(name))
        return false;
    const std::vector<std::string> parts = components(name);
    if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.size() > NAME_MAX; }))
        return false;
    return resolveInFolder(base, name, forWriting, out);
}

int openRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes so that they behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string resolveOpenPath(std::string_view path, std::string_view folder, bool forWriting) {
    std::string asWritten(path);
    if (asWritten.empty()) return asWritten;
    // A new file is written as named when its folder exists as written and the name has no
    // backslash (which separates folders in the name a game gave).
    if (entryExists(asWritten) ||
        (forWriting && asWritten.find('\\') == std::string::npos && isFolder(parentOf(asWritten))))
        return asWritten;

    const std::string native = slashPath(asWritten);
    const std::string base = slashPath(folder);
    std::string out;
    bool ok;
    if (!base.empty() && native.size() > base.size() && native.compare(0, base.size(), base) == 0)
        ok = resolveInFolder(base, std::string_view(native).substr(base.size()), forWriting, out);
    else if (native[0] == '/')
        ok = resolveInFolder("/", std::string_view(native).substr(1), forWriting, out);
    else
        ok = resolveInFolder("", native, forWriting, out);
    return ok ? out : asWritten;
}

}  // namespace zlt
