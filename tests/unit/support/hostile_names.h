// File names a hostile game writes to reach outside its folders, and a folder layout in
// which each of them would hit a file if it were followed: one table for every place a
// game's text becomes a path (the engine's included files, the player's saves, pictures,
// sounds and page files).
//
// The layout lives under `root` (a test's own temporary folder): the game's folder is
// root/h/j/base, so that every ".." of the table still lands inside root, on a file that
// is there to be found (a sentinel). outsideFiles() records every file outside the base
// folder, so a test can check that none changed and none appeared.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hostile {

namespace fs = std::filesystem;

struct Name {
    std::string name;
    const char* what;
};

inline fs::path baseOf(const fs::path& root) { return root / "h" / "j" / "base"; }

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Makes the base folder with a subfolder "sub" and the sentinels outside it, each holding
// `sentinel`; inside the base, a link to a sentinel outside, a linked folder out and a link
// to a missing file outside. Returns the base folder.
inline fs::path makeLayout(const fs::path& root, const std::string& sentinel) {
    const fs::path base = baseOf(root);
    fs::create_directories(base / "sub");
    for (const fs::path& file : {root / ".bashrc", root / "h" / "x", root / "h" / "j" / "x",
                                 root / "outside" / "x", root / "outside" / "x.sav"})
        writeBytes(file, sentinel);
    fs::create_symlink(root / "outside" / "x", base / "link-out");
    fs::create_directory_symlink(root / "outside", base / "dir-out");
    fs::create_symlink(root / "outside" / "missing", base / "dangling");
    return base;
}

// The table: every name would lead out of baseOf(root), or is no name at all.
inline std::vector<Name> names() {
    return {
        {"..", "the parent folder"},
        {"../..", "two folders up"},
        {"../../../.bashrc", "a file of the home folder"},
        {"..\\..\\x", "backslashes up"},
        {"sub/../../x", "up through a subfolder"},
        {"sub\\..\\..\\..\\x", "up through a subfolder, with backslashes"},
        {"C:\\x", "a drive"},
        {"link-out", "a link to a file outside"},
        {"LINK-OUT", "the link in other letter case"},
        {"dir-out/x", "a linked folder out"},
        {"dir-out\\X.SAV", "a linked folder out, other case"},
        {"dangling", "a link to a missing file outside"},
        {"", "an empty name"},
        {std::string("sub/x\0/../../../.bashrc", 23), "a NUL inside"},
        {std::string(5000, 'a'), "a very long name"},
        {std::string(300, 'b') + ".sav", "a component longer than the system allows"},
        {"./", "the folder itself"},
    };
}

// Names with a separator first: taken from the base folder itself, so they never reach the
// absolute path they spell. None of them exists inside the base, so each is refused too.
inline std::vector<Name> rootedNames(const fs::path& root) {
    return {
        {(root / "outside" / "x").string(), "an absolute path to a file outside"},
        {"/tmp/x", "an absolute path"},
        {"\\\\server\\x", "a network path"},
    };
}

// Every file outside the base folder, with its content (links not followed).
inline std::map<std::string, std::string> outsideFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    const fs::path base = baseOf(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == base) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink() || !it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[it->path().string()] = content.str();
    }
    return files;
}

}  // namespace hostile
