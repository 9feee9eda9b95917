// Loading the game file again after it changed on disk, from the start or keeping the
// player's place. The UI thread asks (never waiting); the library thread does the work, as
// for every other game call.
#pragma once

#include <string>

// UI thread. Starts the game file anew, as the page's "restartGame" does. False when it
// could not be asked for now (the library thread is busy, e.g. a dialog of the game is open).
bool restartChangedGame();
// UI thread. Keeps the place: the library thread saves the world to a state file of its
// own, loads the game file again and opens that state, without running the start location.
// False when no game runs or the library thread is busy.
bool continueChangedGame();

// Library thread: the work of continueChangedGame for the game file at `path`.
void reloadKeepingPlace(const std::string& path);
// The state file the reload keeps the world in while the game file is loaded again.
std::string reloadStatePath();
