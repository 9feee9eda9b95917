// Host utilities of the player: text conversions, path and file operations,
// the folder search and small text tests. None of them keeps state; each reports failure by
// its result, and those that show a message say so.
//
// Player texts are UTF-8. Player paths are UTF-8 with backslashes as separators; they are
// turned into native paths ('\' -> '/') by nativePath() where they reach the system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report.h"

// Messages (showError, report) are in report.h, included here for the callers of both.

// Conversions; invalid sequences become U+FFFD. A null pointer gives an empty text.
std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);
std::string wideToUtf8(const char16_t* text);

// The native form of a player path: every backslash becomes '/'.
std::string nativePath(std::string_view path);

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
// The whole file; false without a message on any failure.
bool readFileBytes(const std::string& path, std::vector<char>& bytes);
// True only when the folder was created; an existing folder gives false.
bool createDirs(const std::string& path);
// The current folder in player form, or an empty text after a message.
std::string currentDir();
// Names of the folder's files (not folders) matching the mask, letter case ignored.
bool findFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& names);

std::string toBackslashes(std::string_view text);
std::string toSlashes(std::string_view text);
std::string joinPath(std::string_view a, std::string_view b);
std::string stripSpaces(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);

// Why a path that neither fileExists() nor dirExists() found is missing: its last component
// is not there (its folder exists), a folder on the way is not there, or anything else
// (no permission, a loop of links...). Tells the start-up messages apart.
enum class MissingKind { File, Path, Other };
MissingKind whyMissing(const std::string& path);
