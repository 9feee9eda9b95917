// A game path from outside the command line (the home screen's list, the open dialog, a drop
// on the window): it is outside input, so before the player starts again on it, it is held
// to what the command line and start-up accept, and the recent list's facts about a game
// (still there, has a continue point) are read from it.
#pragma once

#include <optional>
#include <string>

// Why the player would not open `path` (native form): a message to show, or nothing when it
// names a game start-up accepts. Only an absolute path of an existing `.zlt` file or a
// folder is opened; named pipes, devices and sockets never are, and neither is a name the
// command line would read as something else (a leading or trailing space, a backslash, an
// ending of ".exe", an empty name or one with a NUL). Nothing is opened or read but the
// path's own entry and, for a folder, its list of files.
std::optional<std::string> whyNotOpenable(const std::string& path);

// Whether `path` is still an existing file or folder (symbolic links followed).
bool gamePathExists(const std::string& path);

// Whether the game at `path` has a continue point: "continue.sav" in its saves folder.
bool hasContinuePoint(const std::string& path);

// The file that holds a game's continue point, inside its saves folder.
inline constexpr const char* continuePointFileName = "continue.sav";
