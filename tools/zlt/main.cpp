// zlt: the command-line tool for ZLT games. Subcommands build a game file from source, dump
// a game file as source, run a game non-interactively, play one in the terminal and check
// one for faults.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void printUsage(std::FILE* to) {
    std::fputs(
        "usage: zlt COMMAND [ARGUMENTS]\n"
        "\n"
        "commands:\n"
        "  build SOURCE -o GAME.zlt [--encoding utf16|cp1251] [--old-format]\n"
        "                       build a game file from a game source\n"
        "  dump GAME.zlt        write the source of a game file to standard output\n"
        "  run GAME.zlt [--script FILE] [--json] [--virtual-clock]\n"
        "                       run a game without a window, reporting what it shows\n"
        "  play GAME.zlt        play a game in the terminal\n"
        "  check GAME.zlt|SOURCE [--json] [--folder DIR]\n"
        "                       report what the game's code names but lacks, and other faults\n",
        to);
}

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"build", cmdBuild},
    {"dump", cmdDump},
    {"run", cmdRun},
    {"play", cmdPlay},
    {"check", cmdCheck},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "help") == 0 || std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("zlt %s\n", VELNOR_VERSION);
        return 0;
    }
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "zlt: unknown command \"%s\"\n", name);
    printUsage(stderr);
    return 2;
}
