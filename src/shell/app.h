// The player's build constants: its name and version as it shows and reports them, the
// engine's name, and the fixed names of the files and folders it looks for.
#pragma once

inline constexpr const char* appName = "Velnor";
// VELNOR_VERSION comes from the project's version in the top CMakeLists.txt.
inline constexpr const char* appVersion = VELNOR_VERSION;
inline constexpr const char* engineName = "ZLT";
inline constexpr const char* saveFolderName = "Сохранения игр Velnor";
inline constexpr const char* configFileName = "config.xml";
inline constexpr const char* contentFolderName = "standalone_content";
inline constexpr const char* pageFileName = "gameAwesomium.html";
