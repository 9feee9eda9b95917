// The engine's public helpers for hosts: the resolver that keeps a game's file names inside
// its folder, the letter-case key it compares names by, and the UTF-16 to UTF-8 conversion
// the engine uses for its own texts. A host needs nothing else of the engine's insides to
// open the files a game names the way the engine does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zlt {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// The name's letter-case key: two names that differ only in letter case share it.
std::string nameCaseKey(std::string_view name);

// A file name a game wrote (a saved state, an included file, a picture, a sound), found
// inside the folder `base` as resolveInFolder() finds it, or refused. Refused are: an empty
// name, a name that holds a NUL or more than kMostNameBytes bytes or a component longer
// than the system allows, a name that begins with a drive ("C:\x"), a name that names the
// folder itself, a ".." that leaves the folder, and a name whose real path (symbolic links
// followed; for a file about to be written that is missing, the real path of its folder)
// lies outside the folder. A symbolic link inside the folder that points to something
// missing is refused too. Leading separators ("/tmp/x", "\\server\x") are taken from the
// folder itself, so such a name stays inside. A ".." that stays inside ("a/../b") and
// every subfolder keep working.
constexpr size_t kMostNameBytes = 4096;
bool confineName(std::string_view base, std::string_view name, bool forWriting, std::string& out);

}  // namespace zlt
