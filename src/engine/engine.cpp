// The engine state record, its life cycle (initialise, clear the world, shut down), the
// error record with its message table, and the random generator.
#include <clocale>

#include "assign.h"
#include "errors.h"
#include "gamefile.h"
#include "patterns.h"
#include "variables.h"
#include "world.h"

namespace zlt {

// The one engine state record. The functions below and the inline failed() and stopped() work on
// it directly, so an error set deep in a call is seen by every caller that checks.
EngineState eng;

namespace {

struct ErrorRow {
    int32_t code;
    const char16_t* message;
};

// Searched from the top by errorDescription, so row order carries no meaning. A new code in
// ErrorCodes needs a row here, or it is reported as unknown.
const ErrorRow kErrors[] = {
    {100, u"Division by zero!"},
    {101, u"Type mismatch!"},
    {102, u"Stack overflow!"},
    {103, u"Too many items in expression!"},
    {104, u"File not found!"},
    {105, u"Can't load file!"},
    {106, u"Game not loaded!"},
    {107, u"Sign [:] not found!"},
    {108, u"Can't add file!"},
    {109, u"Can't add action!"},
    {110, u"Sign [=] not found!"},
    {111, u"Location not found!"},
    {112, u"[end] not found!"},
    {113, u"Label not found!"},
    {114, u"Incorrect variable's name!"},
    {115, u"Quote not found!"},
    {116, u"Bracket not found!"},
    {117, u"Brackets not found!"},
    {118, u"Syntax error!"},
    {119, u"Unknown action!"},
    {120, u"Incorrect arguments' count!"},
    {121, u"Can't add object!"},
    {122, u"Can't add menu's item!"},
    {123, u"Too many variables!"},
    {124, u"Regular expression's error!"},
    {125, u"Code not found!"},
    {126, u"[to] not found!"},
    // Not a game's error: the host stopped the running code (ZLTInterrupt).
    {200, u"Interrupted!"},
};

// One step of the additive generator: T[j] += T[k] with both indices moving down.
void randomStep() {
    // Both indices wrap from 0 to 54, which keeps their distance around the 55-entry ring
    // constant. After seeding (54 and 23) the first step does T[53] += T[22].
    if (--eng.randK < 0) eng.randK = 54;
    if (--eng.randJ < 0) eng.randJ = 54;
    eng.randT[eng.randJ] += eng.randT[eng.randK];
}

}  // namespace

void setError(int32_t code) {
    // A pending error wins: failures met while unwinding are dropped, and the recorded position
    // stays that of the first one until resetError runs.
    if (eng.errorCode != 0) return;
    eng.errorCode = code;
    eng.errorLocation = eng.runLocation;
    eng.errorAction = eng.runAction;
    eng.errorLine = eng.runLine;
}

void resetError() {
    eng.errorCode = 0;
    eng.errorLocation = -1;
    eng.errorAction = -1;
    eng.errorLine = 0;
}

// Lowers the change flags too, so calling this after clearWorld discards the changes that
// clearWorld reported.
void prepareExecution() {
    resetError();
    eng.mainTextChanged = eng.statTextChanged = false;
    eng.actionsChanged = eng.objectsChanged = false;
}

// The result points to static text, is never null and must not be freed.
const char16_t* errorDescription(int32_t code) {
    for (const ErrorRow& row : kErrors)
        if (row.code == code) return row.message;
    return u"Unknown error!";
}

// The same seed always gives the same sequence. Entry 0 is fixed at 1, so seed 0 still fills the
// table with nonzero sums: 1, 0, 1, 1, 2, 3 and so on.
void seedRandom(uint32_t seed) {
    eng.randT[0] = 1;
    eng.randT[1] = seed;
    for (int i = 2; i < 55; ++i) eng.randT[i] = eng.randT[i - 1] + eng.randT[i - 2];
    eng.randJ = 54;
    eng.randK = 23;
    // These results are discarded to mix the regular starting sums before any reach the shuffle
    // table.
    for (int i = 0; i < 256; ++i) randomStep();
    for (int i = 255; i >= 0; --i) {
        randomStep();
        eng.randS[i] = eng.randT[eng.randJ];
    }
    randomStep();
    eng.randY = eng.randT[eng.randJ];
}

int32_t nextRandom() {
    // The top eight bits of the previous draw pick one of 256 slots: 0x05000000 picks slot 5. The
    // slot's value is handed out and a fresh one takes its place.
    const uint32_t i = eng.randY >> 24;
    const uint32_t r = eng.randS[i];
    randomStep();
    eng.randS[i] = eng.randT[eng.randJ];
    // Kept with its top bit, which the next slot choice needs; only the returned value is masked
    // to be non-negative.
    eng.randY = r;
    return static_cast<int32_t>(r & 0x7FFFFFFFu);
}

void initEngine() {
    eng.jumpCounter = 0;
    eng.loadedGamePath.reset();
    eng.gameDirectory.clear();
    eng.gameChecksum = 0;
    eng.runLocation = -1;
    eng.runAction = -1;
    eng.runLine = 0;
    eng.playTime = 0;
    eng.locations.clear();
    eng.locationIndex.clear();
    eng.currentLocation = -1;
    eng.counterInterval = 0;
    eng.showActions = eng.showObjects = eng.showStat = eng.showInput = true;
    // The engine's case mapping does not depend on the locale; the selection is kept for
    // the run-time library's own text routines.
    std::setlocale(LC_CTYPE, "ru_RU.UTF-8");
    seedRandom(0);
    prepareExecution();
    eng.includedFiles.clear();
    eng.includedLocationCount = 0;
    clearAllVariables();
    eng.objects.clear();
    eng.selectedObject = -1;
    eng.actions.clear();
    eng.selectedAction = -1;
    eng.playlist.clear();
    clearRegexCache();
    eng.mainText.reset();
    eng.statText.reset();
    eng.inputText.reset();
    eng.viewPath.reset();
    eng.frames.clear();
    // Host callbacks are dropped here but survive clearWorld and shutdownEngine.
    for (auto& slot : eng.callbacks) slot = nullptr;
    eng.inCallback = eng.codeExecDisabled = eng.callbackErrorsPropagate = false;
    eng.callDepth = 0;
}

void clearWorld() {
    eng.includedFiles.clear();
    if (eng.includedLocationCount > 0) {
        // Included locations sit at the end of the list, so cutting the tail removes them: 12
        // locations with 3 included leave 9.
        const int32_t mainCount = static_cast<int32_t>(eng.locations.size()) - eng.includedLocationCount;
        resizeLocations(mainCount, mainCount);
        rebuildLocationIndex();
    }
    eng.includedLocationCount = 0;
    clearAllVariables();
    // Tested before clearing, so the flag rises only if there was something to remove.
    if (!eng.objects.empty()) eng.objectsChanged = true;
    eng.objects.clear();
    eng.selectedObject = -1;
    clearActions();
    eng.playlist.clear();
    clearRegexCache();
    if (eng.mainText && !eng.mainText->empty()) eng.mainTextChanged = true;
    if (eng.statText && !eng.statText->empty()) eng.statTextChanged = true;
    eng.mainText.reset();
    eng.statText.reset();
    eng.inputText.reset();
    eng.viewPath.reset();
    eng.frames.clear();
}

void shutdownEngine() {
    // Must come before the locations are cleared: with included locations still counted, an empty
    // list would give clearWorld a negative main count.
    clearWorld();
    eng.locations.clear();
    eng.locationIndex.clear();
    eng.gameDirectory.clear();
    eng.loadedGamePath.reset();
}

}  // namespace zlt
