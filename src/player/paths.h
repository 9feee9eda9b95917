// Game-relative file names. Games are often written where file names ignore letter case and
// use backslashes; the resolver finds the file a game means on a file system that does not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The native path of `name` (a game-relative name, '\' or '/' separated) inside the folder
// `base` (a native or player path). A name that exists as written is taken as it is;
// otherwise each component is looked up ignoring letter case (ASCII and Cyrillic), the exact
// name winning and, among several matches, the first in byte order. Nothing outside `base`
// is ever returned. Absent when no such file or folder exists.
std::optional<std::string> resolveGamePath(std::string_view base, std::string_view name);
