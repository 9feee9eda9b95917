// File names as games write them: separated by backslashes and with letter case that only
// matched on the system the game was written on. The resolver turns such a name into a path
// that exists here, looking components up ignoring letter case where the name as written
// does not exist, and never lets the name lead out of the folder it is relative to (neither
// through ".." nor through a symbolic link). The engine and the player share it.
//
// Paths are UTF-8 with '/' as the native separator. Letter case is compared with the
// engine's own case mapping (ASCII, Latin, Greek, Cyrillic and the other covered blocks).
#pragma once

#include <string>
#include <string_view>

#include "zltpaths.h"

namespace zlt {

// The text with every backslash turned into '/'.
std::string slashPath(std::string_view path);

// Finds `name` ('\' or '/' separated; leading separators are ignored) inside the folder
// `base` ("" is the current folder). Each component that does not exist as written is
// looked up ignoring letter case; the exact name wins and, among several matches, the
// first in byte order. With `lastMayBeMissing`, a last component that matches nothing is
// kept as written (a file about to be created). On success `out` is base, '/' and the
// resolved name (just the name when base is empty); false when something is missing or
// the result would lie outside base.
bool resolveInFolder(std::string_view base, std::string_view name, bool lastMayBeMissing, std::string& out);

// Opens `path` for reading when it is a regular file (symbolic links followed); -1 for
// anything else. A named pipe or a device never blocks the caller: the open does not wait
// and the kind is checked on the opened file, so nothing can be swapped in between.
int openRegularFile(const std::string& path);

// The path the engine opens for a file path it was given (a game file, an included file, a
// saved state). A path that exists as written is returned unchanged, and so is, for
// writing, a path without backslashes whose folder exists as written. Otherwise the path in
// native form is resolved inside `folder` when it starts with that folder (the game's own
// folder), else inside "/" when it is absolute, else inside the current folder. When that
// fails too, the path comes back unchanged and opening it fails as before.
std::string resolveOpenPath(std::string_view path, std::string_view folder, bool forWriting);

}  // namespace zlt
