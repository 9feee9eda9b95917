// Game-relative file names. Games are often written where file names ignore letter case and
// use backslashes; the resolver finds the file a game means on a file system that does not.
// Games come from strangers, so a name never leads out of the folder it is relative to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The native path of `name` (a game-relative name, '\' or '/' separated) inside the folder
// `base` (a native or player path). A name that exists as written is taken as it is;
// otherwise each component is looked up ignoring letter case, the exact name winning and,
// among several matches, the first in byte order. With `forWriting`, a missing last
// component is kept as written (a file about to be created in an existing folder).
// Leading separators ("/x", "\\server\x") are taken from `base` itself. Absent when
// nothing is found, and for every name that would lead outside `base` (zlt::confineName): an
// empty name, a drive ("C:\x"), a NUL, a ".." that leaves the folder, a symbolic link (or a
// linked folder on the way) whose target lies outside.
std::optional<std::string> resolveGamePath(std::string_view base, std::string_view name, bool forWriting = false);

// True when `path` is a regular file (symbolic links followed): what may be opened.
bool isRegularFile(const std::string& path);

// The symbolic links inside `folder` (native path, searched through its subfolders, links
// to folders not entered) whose target lies outside the folder or does not exist, as '/'
// separated paths relative to it. At most `mostEntries` entries are looked at; a folder
// with more is searched that far.
std::vector<std::string> linksLeavingFolder(const std::string& folder, size_t mostEntries = 200000);
