// The three fuzz targets: the game file reader, the saved-state reader, and game code run
// through ZLTExecString. See harness.h for what each input is.
#include <string>
#include <string_view>

#include "harness.h"
#include "state.h"
#include "text.h"
#include "variables.h"
#include "zlt.h"

namespace velnor_fuzz {

namespace {

std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Calls each location that the last INCLIB added (at most a few), by name through a
// variable, so that any name the input holds can be called.
void callIncludedLocations() {
    const size_t total = zlt::eng.locations.size();
    const size_t added = static_cast<size_t>(zlt::eng.includedLocationCount);
    for (size_t i = total - added; i < total && i < total - added + 3; ++i) {
        zlt::Variable* target = zlt::findVariable(u"$FUZZTARGET", true);
        if (!target) return;
        zlt::writeElement(*target, 0, zlt::Variant::str(zlt::eng.locations[i].name));
        ZLTExecString(u"GOSUB $FUZZTARGET");
        checkSettled();
        // A call may have freed the included locations (FREELIB, OPENQST) or added more.
        if (zlt::eng.locations.size() != total) return;
    }
}

}  // namespace

int fuzzGameFile(const uint8_t* data, size_t size) {
    releaseLeftovers();
    const MemoryLimit limit;
    writeScratchFile("input.zlt", bytesOf(data, size));

    startEngine();
    if (ZLTLoadGameWorld(scratchPath("input.zlt"))) {
        ZLTRestartGame();
        checkSettled();
        pokeWorld(3);
    }
    checkSettled();

    startEngine();
    startFixedGame();
    if (ZLTExecString(u"INCLIB 'input.zlt'")) {
        checkSettled();
        callIncludedLocations();
        ZLTExecString(u"FREELIB");
    }
    checkSettled();
    return 0;
}

int fuzzSaveState(const uint8_t* data, size_t size) {
    releaseLeftovers();
    const MemoryLimit limit;
    writeScratchFile("input.sav", bytesOf(data, size));
    startEngine();
    startFixedGame();
    // The reader ignores a trailing odd byte, so the size's parity is free to choose this.
    if (size % 2 == 1) ZLTExecString(u"DEBUG = 1");
    if (ZLTOpenSavedGame(scratchPath("input.sav"), true)) {
        checkSettled();
        pokeWorld(2);
        saveAndReopen();
    }
    checkSettled();
    return 0;
}

int fuzzExec(const uint8_t* data, size_t size) {
    releaseLeftovers();
    const MemoryLimit limit;
    startEngine();
    startFixedGame();
    ZLTExecString(zlt::fromUtf8(bytesOf(data, size)));
    checkSettled();
    pokeWorld(3);
    saveAndReopen();
    return 0;
}

}  // namespace velnor_fuzz
