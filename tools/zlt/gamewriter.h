// Writing game files from a GameSource, and reading a game file back into one.
//
// The writer is the exact mirror of the engine's reader: the same line layout, the same
// character shift and the same Windows-1251 table. It refuses, naming the source line, any
// text the chosen encoding and variant cannot hold, so that every file it writes loads
// back to the texts it was given. The reader uses the engine's own line splitting,
// validation and decoding, so it accepts exactly the files the engine loads.
#pragma once

#include <string>
#include <string_view>

#include "gamesource.h"

namespace zltsrc {

enum class GameEncoding { Utf16, Cp1251 };

struct GameFormat {
    GameEncoding encoding = GameEncoding::Utf16;
    bool oldFormat = false;
};

// Header lines the engine ignores: new format 1 .. 2, old format 1 .. 29.
int headerLineCount(bool oldFormat);
// What the writer puts in header line `number` when the source does not say.
zlt::Text defaultHeaderLine(bool oldFormat, int number);

// Builds the file's bytes; false with the error filled in when the game cannot be stored.
bool writeGameFile(const GameSource& game, const GameFormat& format, std::string& bytes, SourceError& error);

// Reads a game file (its bytes as stored); false when the engine would not load it. Header
// lines that differ from the writer's defaults are kept in game.header.
bool readGameFile(std::string_view fileBytes, GameSource& game, GameFormat& format);

}  // namespace zltsrc
