// Writes the generated seed inputs: the fixed game and its library in all four stored forms
// (gamefile) and states the fixed game saves after a few kinds of play (savestate). The
// states carry the fixed game's checksum, so they must be written again whenever the fixed
// game in harness.cpp changes.
//
// usage: fuzz_make_seeds CORPUS_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"
#include "zlt.h"

namespace fs = std::filesystem;
using namespace velnor_fuzz;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const std::u16string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Play {
    const char* name;
    const char16_t* code;
};

// Each leaves a different part of the state filled.
const Play kPlays[] = {
    {"fresh", u""},
    {"rich",
     u"$s = 'text' & n[3] = 7 & $n['key'] = 'by key' & arr[] = 1 & arr[] = 2\r\n"
     u"ADDOBJ 'lamp', 'lamp.png' & ADDOBJ 'rope'\r\n"
     u"*P 'main' & P 'stat' & VIEW 'pic.png' & SETTIMER 250 & SHOWOBJS 0\r\n"
     u"PLAY 'a.mp3', 50 & PLAY 'b.mp3'\r\n"
     u"ACT 'multi', 'act.png':\r\n  y = 1\r\n  *PL 'ran'\r\nEND"},
    {"included", u"INCLIB 'lib.zlt' & GOTO 'libroom'"},
    {"handlers", u"$ONGLOAD = 'handler' & $ONGSAVE = 'handler' & $ONOBJSEL = 'twice' & GOTO 'room'"},
    {"locals", u"LOCAL x, $t & x = 5 & $t = 'inner' & SAVEGAME 'slot'"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path corpus = argv[1];

    const struct { const char* name; GameForm form; } forms[] = {
        {"utf16", GameForm::Utf16}, {"cp1251", GameForm::Cp1251},
        {"old_utf16", GameForm::OldUtf16}, {"old_cp1251", GameForm::OldCp1251}};
    for (const auto& f : forms) {
        writeFile(corpus / "gamefile" / (std::string("fixed_") + f.name + ".zlt"), gameFileBytes(fixedGame(), f.form));
        writeFile(corpus / "gamefile" / (std::string("library_") + f.name + ".zlt"), gameFileBytes(fixedLibrary(), f.form));
    }

    for (const Play& play : kPlays) {
        startEngine();
        startFixedGame();
        if (!ZLTExecString(play.code)) {
            std::fprintf(stderr, "%s: the play fails\n", play.name);
            return 1;
        }
        // A save made from inside running code lands in nested.sav (the host's save slot).
        const bool nested = std::u16string_view(play.code).find(u"SAVEGAME") != std::u16string_view::npos;
        const std::u16string path = nested ? scratchPath("nested.sav") : scratchPath("seed.sav");
        if (!nested && !ZLTSaveGame(path, false)) {
            std::fprintf(stderr, "%s: the save fails\n", play.name);
            return 1;
        }
        writeFile(corpus / "savestate" / (std::string(play.name) + ".sav"), readFile(path));
    }
    return 0;
}
