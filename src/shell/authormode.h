// Author's mode: the player as a game's author wants it while writing the game, switched on
// by the environment variable VELNOR_DEV=1 (any other value, or none, leaves it off). It
// turns on the web inspector, F5 to reload the game, a bar for errors of the page's scripts
// and the failing line in error reports. Read once; the mode does not change while the
// player runs.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool authorMode() {
    static const bool on = [] {
        const char* value = std::getenv("VELNOR_DEV");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}
