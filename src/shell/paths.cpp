// The player's side of the resolver: game-relative names inside a folder given in player or
// native form. The search and the confinement are the engine's, so that both find the same
// files and refuse the same names.
#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "utils.h"
#include "zltpaths.h"

std::optional<std::string> resolveGamePath(std::string_view base, std::string_view name, bool forWriting) {
    std::string out;
    // The base is turned into native form here, while the name goes to the engine as the game
    // wrote it. A refusal gives nullopt, so a partly filled result never reaches the caller.
    if (!zlt::confineName(nativePath(base), name, forWriting, out)) return std::nullopt;
    return out;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a file passes; a folder, a pipe or a missing path gives
    // false.
    return ::stat(nativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, hence free as the deleter. Failure
    // becomes an empty string.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool within(const std::string& real, const std::string& root) {
    // A bare prefix is not enough: with root "/games/a", "/games/ab" matches eight characters, but
    // the next is "b", not "/", so it is outside. Root "/" already ends in the separator.
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            (root == "/" || real[root.size()] == '/'));
}

}  // namespace

std::vector<std::string> linksLeavingFolder(const std::string& folder, size_t mostEntries) {
    std::vector<std::string> out;
    const std::string root = realPath(folder);
    if (root.empty()) return out;
    std::vector<std::string> pending{""};  // relative folders still to read
    size_t seen = 0;
    while (!pending.empty() && seen < mostEntries) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        const std::string here = relative.empty() ? root : root + "/" + relative;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(here.c_str()), &::closedir);
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // With a limit of 3, the fourth entry stops this loop, and the outer condition then
            // ends the search.
            if (++seen > mostEntries) break;
            const std::string inner = relative.empty() ? name : relative + "/" + name;
            struct stat st {};
            // lstat describes the link itself, so linked folders are never queued and cannot cause
            // cycles.
            if (::lstat((root + "/" + inner).c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                const std::string target = realPath(root + "/" + inner);
                if (target.empty() || !within(target, root)) out.push_back(inner);
            } else if (S_ISDIR(st.st_mode)) {
                pending.push_back(inner);
            }
        }
    }
    return out;
}
