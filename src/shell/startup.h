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

// The documents folder that holds the saves folder, in player form: the configured one
// (GLib's special folder, may be absent) when it exists, else HOME/Documents when it exists,
// else the configured one, else HOME/Documents; the two latter are made by the first save.
// Absent only when there is neither a configured folder nor a home folder.
std::optional<std::string> chooseDocumentsFolder(const char* configured, const std::optional<std::string>& home);
