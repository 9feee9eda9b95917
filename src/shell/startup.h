// Start-up: the command line, game discovery, the saves folder and the caption (the build
// constants are in app.h). Results go into the configuration table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"

// The process's arguments as main() received them (the first is the program itself).
void setCommandLine(int argc, char** argv);
void setCommandLine(std::vector<std::string> args);

// Fills the configuration table from the command line, the game folder and config.xml.
// False: a message was shown and the player must stop.
bool parseCommandLine();

// The game path the command line names (the first argument that is not skipped and not an
// option), made absolute against the current folder, in native form; absent without one.
std::optional<std::string> commandLineGamePath();

// What start-up would say of the game path `path` (native form, as the command line would
// give it): the message that would end it, or nothing when the game would start. Shows nothing.
std::optional<std::string> gameStartProblem(const std::string& path);

// The saves folder (native form) that start-up finds for the game path `path`, the one
// its slots go to; absent when start-up would fail on it. Shows nothing.
std::optional<std::string> savesFolderOf(const std::string& path);

// The documents folder that holds the saves folder, in player form: the configured one
// (GLib's special folder, may be absent) when it exists, else HOME/Documents when it exists,
// else the configured one, else HOME/Documents; the two latter are made by the first save.
// Absent only when there is neither a configured folder nor a home folder.
std::optional<std::string> chooseDocumentsFolder(const char* configured, const std::optional<std::string>& home);
