// zlt dump: writes the source text of a game file to standard output.
//
//   zlt dump GAME.zlt
//
// Built again with the encoding and format named in the dump's first comment lines, the
// source gives a file that loads to the same locations, and for a file that zlt build
// wrote, the same bytes.
#include <cstdio>
#include <string>

#include "commands.h"
#include "fileio.h"
#include "gamesource.h"
#include "gamewriter.h"

int cmdDump(int argc, char** argv) {
    if (argc != 1 || (argv[0][0] == '-' && argv[0][1] != '\0')) {
        std::fprintf(stderr, "usage: zlt dump GAME.zlt\n");
        return 2;
    }
    const std::string path = argv[0];
    std::string bytes, message;
    if (!zltsrc::readWholeFile(path, bytes, message)) {
        std::fprintf(stderr, "zlt dump: %s\n", message.c_str());
        return 1;
    }
    zltsrc::GameSource game;
    zltsrc::GameFormat format;
    if (!zltsrc::readGameFile(bytes, game, format)) {
        std::fprintf(stderr, "zlt dump: %s is not a game file that can be loaded\n", path.c_str());
        return 1;
    }
    const char* encoding = format.encoding == zltsrc::GameEncoding::Utf16 ? "utf16" : "cp1251";
    const std::vector<std::string> comment = {
        "Source of " + path + " (" + encoding + ", " + (format.oldFormat ? "old" : "new") + " format).",
        std::string("Rebuild: zlt build SOURCE -o GAME.zlt --encoding ") + encoding +
            (format.oldFormat ? " --old-format" : ""),
    };
    const std::string out = zltsrc::printGameSource(game, comment);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zlt dump: cannot write the source to standard output\n");
        return 1;
    }
    return 0;
}
