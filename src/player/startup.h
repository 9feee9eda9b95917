// Start-up: the build constants, the command line, game discovery, the saves folder and the
// caption. Results go into the configuration table.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* appName = "Velnor";
inline constexpr const char* appVersion = "0.0.4";
inline constexpr const char* engineName = "ZLT";
inline constexpr const char* saveFolderName = "Сохранения игр Velnor";
inline constexpr const char* configFileName = "config.xml";
inline constexpr const char* contentFolderName = "standalone_content";
inline constexpr const char* pageFileName = "gameAwesomium.html";

// The process's arguments as main() received them (the first is the program itself).
void setCommandLine(int argc, char** argv);
void setCommandLine(std::vector<std::string> args);

// Fills the configuration table from the command line, the game folder and config.xml.
// False: a message was shown and the player must stop.
bool parseCommandLine();
