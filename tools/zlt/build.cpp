// zlt build: turns a game source into a game file.
//
//   zlt build SOURCE -o GAME.zlt [--encoding utf16|cp1251] [--old-format]
//
// Errors name the source file and line. Nothing is written unless the whole game could be
// stored; the output file is replaced in one step.
#include <cstdio>
#include <string>

#include "commands.h"
#include "fileio.h"
#include "gamesource.h"
#include "gamewriter.h"

namespace {

// Returns the status for wrong arguments, so that callers can report and leave in one statement.
// Failures while reading, building or writing return 1 instead.
int buildUsage(const std::string& problem) {
    std::fprintf(stderr, "zlt build: %s\nusage: zlt build SOURCE -o GAME.zlt [--encoding utf16|cp1251] [--old-format]\n",
                 problem.c_str());
    return 2;
}

}  // namespace

// Checks all arguments before touching any file, then reads the source, builds the game in memory
// and writes it last, so an error in the source leaves the output as it was.
int cmdBuild(int argc, char** argv) {
    std::string source, output;
    zltsrc::GameFormat format;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" || a == "--output") {
            // The check comes before ++i, which would otherwise step past the last argument. The
            // next argument is taken as it is, even if it starts with a dash, and a repeated
            // option replaces the earlier value.
            if (i + 1 >= argc) return buildUsage(a + " needs a file name");
            output = argv[++i];
        } else if (a == "--encoding") {
            if (i + 1 >= argc) return buildUsage("--encoding needs utf16 or cp1251");
            const std::string e = argv[++i];
            if (e == "utf16") format.encoding = zltsrc::GameEncoding::Utf16;
            else if (e == "cp1251") format.encoding = zltsrc::GameEncoding::Cp1251;
            else return buildUsage("unknown encoding " + e + " (utf16 or cp1251)");
        } else if (a == "--old-format") {
            format.oldFormat = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return buildUsage("unknown option " + a);
        } else if (!source.empty()) {
            return buildUsage("only one source file may be given");
        } else {
            source = a;
        }
    }
    if (source.empty()) return buildUsage("no source file given");
    if (output.empty()) return buildUsage("no output file given (-o GAME.zlt)");

    std::string text, message;
    if (!zltsrc::readWholeFile(source, text, message)) {
        std::fprintf(stderr, "zlt build: %s\n", message.c_str());
        return 1;
    }
    zltsrc::GameSource game;
    zltsrc::SourceError error;
    std::string bytes;
    // The game is stored only if parsing succeeded, so error describes the first failure.
    if (!zltsrc::parseGameSource(text, game, error) || !zltsrc::writeGameFile(game, format, bytes, error)) {
        if (error.line > 0) std::fprintf(stderr, "%s:%d: error: %s\n", source.c_str(), error.line, error.message.c_str());
        else std::fprintf(stderr, "%s: error: %s\n", source.c_str(), error.message.c_str());
        return 1;
    }
    if (!zltsrc::writeFileReplacing(output, bytes, message)) {
        std::fprintf(stderr, "zlt build: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
