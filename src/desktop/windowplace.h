// The window's place and size across a switch of games: the player that starts again on
// another game is given them in the environment variable VELNOR_WINDOW_PLACEMENT
// ("X,Y,WIDTH,HEIGHT"; the width and height of the window's content), and its window opens
// there. The variable is read once at start and removed, so that nothing the player starts
// later sees it. A value that is not four integers, or a size outside 1 to 32767, is ignored.
#pragma once

#include <optional>
#include <string>

struct WindowPlacement {
    int x = 0, y = 0, width = 0, height = 0;
};

inline constexpr const char* windowPlacementVariable = "VELNOR_WINDOW_PLACEMENT";

std::string placementText(const WindowPlacement& placement);
std::optional<WindowPlacement> parsePlacement(const std::string& text);

// Reads and removes the variable; called first thing in main, before any thread starts.
void takeWindowPlacement();
// What takeWindowPlacement found.
std::optional<WindowPlacement> startPlacement();
