// The shared parts of the fuzz targets: game file writing, the fixed game, the scratch
// folder, the host and the checks after each operation.
#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "budget.h"
#include "errors.h"
#include "gamefile.h"
#include "pathresolve.h"
#include "state.h"
#include "zlt.h"

namespace velnor_fuzz {

namespace {

using zlt::eng;

// Aborting makes a failed check end the process as a crash. std::abort does not run atexit
// handlers, so the scratch folder stays behind with the files that led to the failure.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// ---- Game files ----------------------------------------------------------------------------

struct LineWriter {
    bool wide;
    std::string bytes;

    // Writes one stored line. Line breaks inside the text, such as the "\r\n" between two
    // statements of a location's code, are encoded like the other characters, so with shifted set
    // they do not appear as line ends in the file.
    void units(std::u16string_view line, bool shifted) {
        for (char16_t c : line) {
            if (wide) {
                const char16_t u = shifted ? zlt::shiftEncode(std::u16string_view(&c, 1))[0] : c;
                // The low byte goes first: an unshifted U+0422 becomes the bytes 22 04.
                bytes.push_back(static_cast<char>(u & 0xFF));
                bytes.push_back(static_cast<char>(u >> 8));
            } else {
                uint8_t b = 0;
                if (!zlt::charToCp1251(c, b)) b = '?';
                // Plain subtraction would turn a byte equal to CHAR_SHIFT into 0, so the character
                // with that code is stored as 256 - CHAR_SHIFT. Bytes below CHAR_SHIFT wrap around
                // modulo 256. A "?" put in for a missing character is shifted too.
                if (shifted) b = c == zlt::CHAR_SHIFT ? static_cast<uint8_t>(256 - zlt::CHAR_SHIFT)
                                                      : static_cast<uint8_t>(b - zlt::CHAR_SHIFT);
                bytes.push_back(static_cast<char>(b));
            }
        }
        // The line end is written unshifted in both widths. The wide one needs its explicit length
        // of 4, because the literal contains zero bytes and would otherwise be cut after "\r".
        if (wide)
            bytes.append("\r\0\n\0", 4);
        else
            bytes.append("\r\n");
    }
    void plain(std::u16string_view line) { units(line, false); }
    void shifted(std::u16string_view line) { units(line, true); }
    void number(int n, bool isShifted) { units(zlt::numberToText(n), isShifted); }
};

}  // namespace

std::string gameFileBytes(const std::vector<GameLocation>& locations, GameForm form) {
    const bool wide = form == GameForm::Utf16 || form == GameForm::OldUtf16;
    const bool old = form == GameForm::OldUtf16 || form == GameForm::OldCp1251;
    LineWriter w{wide, {}};
    const int count = static_cast<int>(locations.size());
    if (old) {
        w.number(count, false);
        // The count above is the first header line, so the loop starts at 1 and fills the
        // remaining ones with empty lines.
        for (size_t i = 1; i < zlt::OLD_FORMAT_HEADER_LINES; ++i) w.plain(u"");
    } else {
        w.plain(u"ZLTGAME");
        w.plain(u"fuzz");
        w.plain(u"");
        // Here the location count is shifted, while the old forms store it as plain text.
        w.number(count, true);
    }
    for (const GameLocation& loc : locations) {
        w.shifted(loc.name);
        w.shifted(loc.description);
        w.shifted(loc.code);
        if (old) {
            // The old forms have no action count: each location takes exactly OLD_FORMAT_ACTIONS
            // pairs of lines. Missing actions become empty pairs, actions past that number are
            // dropped, and pictures are not written.
            for (int a = 0; a < zlt::OLD_FORMAT_ACTIONS; ++a) {
                const bool has = static_cast<size_t>(a) < loc.actions.size();
                w.shifted(has ? loc.actions[a].description : u"");
                w.shifted(has ? loc.actions[a].code : u"");
            }
        } else {
            w.number(static_cast<int>(loc.actions.size()), true);
            for (const GameAction& a : loc.actions) {
                w.shifted(a.picture);
                w.shifted(a.description);
                w.shifted(a.code);
            }
        }
    }
    return w.bytes;
}

const std::vector<GameLocation>& fixedGame() {
    static const std::vector<GameLocation> game = {
        {u"start", u"Start <<n>>", u"n = n + 1\r\nACT 'wait': *PL 'waited'",
         {{u"look.png", u"Look", u"*PL 'looked' & ADDOBJ 'stone'"}, {u"", u"Go", u"GOTO 'room'"}}},
        {u"room", u"Room", u"*P 'room'\r\nADDOBJ 'key', 'key.png'\r\nPLAY 'wind.mp3', 40",
         {{u"", u"Back", u"XGOTO 'start'"}}},
        {u"twice", u"", u"RESULT = ARGS[0] * 2"},
        {u"handler", u"", u"h = h + 1"},
        {u"погреб", u"Тёмный погреб", u"*PL 'Здесь холодно' & $где = CURLOC()"},
    };
    return game;
}

// "room" repeats a name from fixedGame with other content, so including this library meets a name
// clash as well as a new location. "Leave" leads back to a location that only the main game has.
const std::vector<GameLocation>& fixedLibrary() {
    static const std::vector<GameLocation> library = {
        {u"libroom", u"Library", u"*PL 'in the library'", {{u"", u"Leave", u"GOTO 'start'"}}},
        {u"room", u"Another room", u"*PL 'never stored'"},
    };
    return library;
}

// ---- The scratch folder ----------------------------------------------------------------------

namespace {

// Empty until scratchFolder has created the folder; afterwards it holds the path with its closing
// "/".
std::string gScratch;

void removeScratch() {
    // The error_code overload keeps a failed removal from throwing while the process exits.
    std::error_code ec;
    if (!gScratch.empty()) std::filesystem::remove_all(gScratch, ec);
}

}  // namespace

const std::string& scratchFolder() {
    if (gScratch.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velnor-fuzz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and pattern holds
        // the real name afterwards.
        if (!::mkdtemp(pattern.data())) fail("cannot create the scratch folder");
        gScratch = pattern + "/";
        std::atexit(removeScratch);
    }
    return gScratch;
}

void writeScratchFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(scratchFolder() + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened is caught here too, since writing to it leaves the stream in
    // a failed state.
    if (!out) fail("cannot write into the scratch folder");
}

std::u16string scratchPath(const std::string& name) { return zlt::fromUtf8(scratchFolder() + name); }

// ---- The host ----------------------------------------------------------------------------------

namespace {

// Per-input host state, reset by startEngine so that runs repeat exactly.
struct HostState {
    int menuChoices = 0;
    int inputAnswers = 0;
    int playing = 0;
};
HostState gHost;

// Reads every unit of a text the engine passed, so that a text that does not live long
// enough is caught by the address sanitizer.
size_t touch(const char16_t* t) {
    size_t n = 0;
    if (t)
        while (t[n] != 0) ++n;
    return n;
}

// Cuts the text to capacity units and puts the terminator after them, so the buffer needs room for
// capacity + 1 units. With a capacity of 4, "north" becomes "nort" with the 0 at index 4.
void answer(const ZLTCallArgs& a, std::u16string_view text) {
    if (!a.buffer || a.capacity < 0) fail("no answer buffer");
    const size_t n = std::min(text.size(), static_cast<size_t>(a.capacity));
    for (size_t i = 0; i < n; ++i) a.buffer[i] = text[i];
    a.buffer[n] = 0;
}

// Nested calls that code running inside a display callback may not make.
void tryNestedCode() {
    // The two calls have opposite expectations: running a string must be refused here, while the
    // counter call must still report success.
    if (ZLTExecString(u"x = 1")) fail("ZLTExecString ran inside a callback that disables code");
    if (!ZLTExecCounter()) fail("ZLTExecCounter failed inside a callback");
}

// The real path of `path`, or of its folder when it does not exist yet; empty when neither.
std::string realOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) real = std::filesystem::canonical(std::filesystem::path(path).parent_path(), ec);
    return ec ? std::string() : real.string();
}

// A file name the game handed the host (a state to open or save, a picture, a sound) goes
// through the rule the player applies to it; a name the rule lets through must lie inside
// the game's folder.
void checkConfined(const char16_t* path, bool forWriting) {
    if (!path) return;
    std::string name = zlt::toUtf8(path);
    const std::string& folder = scratchFolder();
    if (name.starts_with(folder)) name.erase(0, folder.size());
    std::string out;
    if (!zlt::confineName(folder, name, forWriting, out)) return;
    static const std::string realFolder = realOf(folder);
    const std::string real = realOf(out);
    if (real.empty()) fail("a file name the folder rule let through cannot be found");
    if (real != realFolder && !real.starts_with(realFolder + "/")) fail("a file name leads out of the game's folder");
}

int32_t serve(int slot, const ZLTCallArgs& a) {
    touch(a.text);
    touch(a.text2);
    if (slot == ZLT_CB_SAVE_GAME_STATUS) checkConfined(a.text, true);
    else if (slot == ZLT_CB_OPEN_GAME_STATUS || slot == ZLT_CB_SHOW_IMAGE || slot == ZLT_CB_PLAY_FILE ||
             slot == ZLT_CB_IS_PLAYING)
        checkConfined(a.text, false);
    else if (slot == ZLT_CB_ADD_MENU_ITEM)
        checkConfined(a.text2, false);
    switch (slot) {
        case ZLT_CB_IS_PLAYING: return (gHost.playing++ % 2);
        case ZLT_CB_SHOW_MENU: return gHost.menuChoices++ % 3 - 1;  // -1, 0, 1, -1 ...
        case ZLT_CB_SHOW_MESSAGE: tryNestedCode(); return 0;
        case ZLT_CB_GET_MS_COUNT: return 7;
        case ZLT_CB_OPEN_GAME_STATUS: ZLTOpenSavedGame(scratchPath("nested.sav"), false); return 0;
        case ZLT_CB_SAVE_GAME_STATUS: ZLTSaveGame(scratchPath("nested.sav"), false); return 0;
        case ZLT_CB_INPUT_BOX:
            // Every other answer fills the whole buffer.
            if (gHost.inputAnswers++ % 2) answer(a, std::u16string(600, u'y'));
            else answer(a, u"north");
            return 0;
        case ZLT_CB_VERSION:
            answer(a, std::u16string_view(a.text ? a.text : u"") == u"platform" ? u"Linux" : u"");
            return 0;
        default: return 0;
    }
}

}  // namespace

void startEngine() {
    static bool started = false;
    if (!started) {
        ZLTInitEngine();
        for (int slot = 1; slot < ZLT_CB_SLOT_COUNT; ++slot)
            ZLTInstallCallback(slot, [slot](const ZLTCallArgs& a) { return serve(slot, a); });
        std::atexit(ZLTReleaseEngine);
        started = true;
    }
    // From here on the work is done on each call, not once: the callbacks' answers start over (the
    // first input box gets "north", the second 600 units) and the step budget is full again.
    gHost = HostState{};
    zlt::setStepBudget(kStepsPerGame);
}

namespace {

// The fixed game as the engine holds it once loaded, with the code of every location and
// action prepared. An input starts from a copy of it instead of reading, checking and
// preparing the file again: the copy is what a load of the file leaves (preparing code
// depends on its text alone, so prepared code behaves as code not prepared yet).
struct LoadedGame {
    // These members are filled in this order by loadFixedGame and put back one by one by
    // installFixedGame, so a member added here has to be added in both.
    std::vector<zlt::Location> locations;
    std::vector<zlt::LocationIndexEntry> index;
    zlt::OptText path;
    zlt::Text directory;
    int32_t checksum = 0;
};

LoadedGame loadFixedGame() {
    writeScratchFile("fixed.zlt", gameFileBytes(fixedGame(), GameForm::Utf16));
    writeScratchFile("lib.zlt", gameFileBytes(fixedLibrary(), GameForm::Utf16));
    if (!ZLTLoadGameWorld(scratchPath("fixed.zlt"))) fail("the fixed game does not load");
    // Preparing has to come before the return below, which copies the locations: that way the
    // copies carry the prepared code along.
    for (const zlt::Location& loc : eng.locations) {
        zlt::preparedCode(loc.code);
        for (const zlt::LocationAction& a : loc.actions) zlt::preparedCode(a.code);
    }
    return {eng.locations, eng.locationIndex, eng.loadedGamePath, eng.gameDirectory, eng.gameChecksum};
}

// What ZLTLoadGameWorld does for the fixed game: its locations replace the game's and its
// included files, and it becomes the loaded game, at no location yet.
void installFixedGame() {
    // The file is loaded during the first call only. That call then also installs the copy, so the
    // first input starts the same way as later ones.
    static const LoadedGame game = loadFixedGame();
    zlt::resetError();
    eng.includedFiles.clear();
    eng.includedLocationCount = 0;
    // Locations and index come from the same load and are replaced together, after the included
    // files and their count have been cleared.
    eng.locations = game.locations;
    eng.locationIndex = game.index;
    eng.loadedGamePath = game.path;
    eng.gameDirectory = game.directory;
    eng.gameChecksum = game.checksum;
    eng.currentLocation = -1;
}

}  // namespace

void startFixedGame() {
    installFixedGame();
    if (!ZLTRestartGame()) fail("the fixed game does not start");
    checkSettled();
}

void releaseLeftovers() {
    // The limit is 16 << 20 = 16,777,216 bytes; a world that holds exactly that much is kept.
    if (MemoryLimit::inUse() > kMostLeftOver) zlt::clearWorld();
}

// Meant for the moment after an engine call has returned to the host; inside a callback the flags
// tested here may rightly be set.
void checkSettled() {
    if (eng.callDepth != 0) fail("the nesting depth is not back at 0");
    if (eng.inCallback || eng.codeExecDisabled || eng.callbackErrorsPropagate)
        fail("callback flags were not restored");
    // -1 means no selection, so three actions allow -1 to 2 and an empty list only -1. The cast to
    // a signed type matters: compared with an unsigned size, -1 would become a huge number and
    // fail.
    if (eng.selectedAction < -1 || eng.selectedAction >= static_cast<int32_t>(eng.actions.size()))
        fail("the selected action is outside the action list");
    if (eng.selectedObject < -1 || eng.selectedObject >= static_cast<int32_t>(eng.objects.size()))
        fail("the selected object is outside the object list");
    if (eng.actions.size() > static_cast<size_t>(zlt::MAX_ACTIONS)) fail("too many actions");
    if (eng.objects.size() > static_cast<size_t>(zlt::MAX_OBJECTS)) fail("too many objects");
}

namespace {

// Reads everything a host reads to draw the game, touching every text handed out.
void readDisplay() {
    touch(ZLTGetMainText());
    touch(ZLTGetStatText());
    touch(ZLTGetErrorInfo().location);
    for (int32_t i = 0; i < ZLTGetActionCount(); ++i) {
        // Both pointers start as null, which touch accepts, so an action without an image needs no
        // special case.
        const char16_t* description = nullptr;
        const char16_t* image = nullptr;
        if (!ZLTGetAction(i, &description, &image)) fail("an action in the list cannot be read");
        touch(description);
        touch(image);
    }
    for (int32_t i = 0; i < ZLTGetObjectCount(); ++i) {
        const char16_t* name = nullptr;
        const char16_t* image = nullptr;
        if (!ZLTGetObject(i, &name, &image)) fail("an object in the list cannot be read");
        touch(name);
        touch(image);
    }
}

}  // namespace

void pokeWorld(int limit) {
    readDisplay();
    // The count is read again on each pass because an action's code can change the list. If the
    // first of three actions empties it, the loop ends there even with a limit of 5.
    for (int i = 0; i < limit && i < ZLTGetActionCount(); ++i) {
        ZLTSetSelActionIndex(i);
        checkSettled();
        // The result is not looked at, since arbitrary game code may fail; what counts is the
        // state checked afterwards.
        ZLTExecuteSelActionCode();
        checkSettled();
    }
    if (ZLTGetObjectCount() > 0) {
        ZLTSetSelObjectIndex(0);
        checkSettled();
    }
    ZLTExecCounter();
    checkSettled();
    ZLTSetInputText(u"look");
    ZLTExecUserInput();
    checkSettled();
    // Reading again after all that code has run catches display texts that it left dangling.
    readDisplay();
}

void saveAndReopen() {
    const std::u16string path = scratchPath("round.sav");
    // A failed save is accepted, but the function must then stop: round.sav may still hold the
    // state of an earlier input.
    if (!ZLTSaveGame(path, true)) {
        checkSettled();
        return;
    }
    checkSettled();
    // Only ERR_CANT_LOAD_FILE means that the saved file was rejected; an open that fails with
    // another error code is let through and just has to leave the engine settled.
    if (!ZLTOpenSavedGame(path, true) && eng.errorCode == zlt::ERR_CANT_LOAD_FILE)
        fail("a state the engine saved does not open again");
    checkSettled();
}

}  // namespace velnor_fuzz
