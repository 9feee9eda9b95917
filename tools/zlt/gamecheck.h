// The checks of `zlt check`: problems an author wants to hear about before players find
// them, found by reading a game's texts and code without running any of it.
//
// The code is cut into lines and statements by the engine's own code preparation, so a
// statement is recognised exactly as the engine will run it; expressions are scanned for
// the names and literals they hold, not evaluated. Only what is written as a literal can
// be checked: a location, file or label whose name is computed at run time is taken on
// trust. Each finding names the place as the player's error report does (location, the
// action's slot number or -1 for the location's own code, and the 1-based code line) and,
// when the game came from a source, the line of the source.
#pragma once

#include <string>
#include <vector>

#include "gamesource.h"

namespace zltcheck {

enum class Severity { Warning, Hint };

struct Finding {
    std::string kind;      // a fixed word per check, e.g. "unknown-location"
    Severity severity = Severity::Warning;
    int location = -1;     // index into GameSource::locations; -1 for none
    int action = -1;       // action slot; -1 for the location's own code or text
    int line = 0;          // 1-based line of the code; 0 for a description or a whole location
    int sourceLine = 0;    // line of the source file; 0 when unknown (a game file)
    std::string message;   // UTF-8
};

// `folder` is where the game's sounds and pictures are looked for ("" for the current folder).
std::vector<Finding> checkGame(const zltsrc::GameSource& game, const std::string& folder);

}  // namespace zltcheck
