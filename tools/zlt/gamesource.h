// The game source format: a plain UTF-8 text that authors write by hand and that
// `zlt build` turns into a game file (docs/game-source-format.md describes it).
//
// A GameSource holds every text of a game exactly as it will be stored: the texts carry
// CR LF between their lines, whatever line ends the source file used. Each text keeps the
// source lines it came from, so that later checks (by the game writer) can name the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace zltsrc {

// A text with the source lines it came from: marks[i] = (offset in text, source line).
struct SourceText {
    zlt::Text text;
    std::vector<std::pair<size_t, int>> marks;

    int lineAt(size_t offset) const;  // source line of the code unit at offset (0 when unknown)
    int firstLine() const { return marks.empty() ? 0 : marks.front().second; }
};

struct SourceAction {
    int line = 0;              // line of the @action marker
    SourceText description;
    bool hasPicture = false;   // a @picture marker was given
    int pictureLine = 0;
    SourceText picture;
    SourceText code;
};

struct SourceLocation {
    int line = 0;  // line of the @location marker
    SourceText name;
    SourceText description;
    SourceText code;
    std::vector<SourceAction> actions;
};

// A header line of the game file that the engine does not read (new format: 1 and 2;
// old format: 1 to 29), when it is to hold something other than the writer's default.
struct SourceHeaderLine {
    int number = 0;
    SourceText text;
};

struct GameSource {
    std::vector<SourceHeaderLine> header;
    std::vector<SourceLocation> locations;
};

struct SourceError {
    int line = 0;  // 1-based source line; 0 when the problem has no single line
    std::string message;
};

constexpr size_t MAX_SOURCE_ACTIONS = 50;

// Parses a source text; false with the error filled in when it is not well formed.
bool parseGameSource(std::string_view utf8, GameSource& out, SourceError& error);

// Prints a game as source text that parseGameSource reads back to the same texts.
// `comment` lines (may be empty) are written first, as comment lines.
std::string printGameSource(const GameSource& game, const std::vector<std::string>& comment);

}  // namespace zltsrc
