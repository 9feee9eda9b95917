// Pieces of the grouped content that the engine callbacks share (library thread only).
#pragma once

#include <string>

// What the page must have before a dialog opens: the display settings (when asked for)
// and the dialog's format setting are re-read, and when the skin changed the grouped
// content goes out first.
void prepareDialogSkin(int formatIndex, const char* formatVariable, bool readDisplay);

// A file name the engine hands over, relative to the game folder: the engine puts the game
// file's folder in front of game names when it was given a path with slashes.
std::string gameRelativeName(const std::string& name);
