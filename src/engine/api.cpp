// The public host API: every operation checks whether it may run now (refuses while an
// error must propagate out of a callback, is blocked while code execution is disabled),
// prepares the error record and change flags, does its work and asks the host to refresh;
// the queries only read the state. Texts handed out point into the engine's own strings.
#include "zlt.h"

#include <new>
#include <stdexcept>

#include "budget.h"
#include "errors.h"
#include "flow.h"
#include "gamefile.h"
#include "host.h"
#include "savestate.h"
#include "variables.h"
#include "world.h"

using namespace zlt;

namespace {

// True when the operation must return false at once: an error is pending and errors of the
// current callback are meant to reach the statement that made it.
bool refuses() { return eng.callbackErrorsPropagate && failed(); }

// The common start of an operation that runs game code: refuse, prepare, then check that
// code may run. False when the operation must return false.
bool beginCodeOperation() {
    if (refuses()) return false;
    prepareExecution();
    return !eng.codeExecDisabled;
}

// The end of an operation: refresh(0) after a success when asked for.
bool finishOperation(bool refresh) {
    if (failed()) return false;
    if (refresh) {
        ZLTCallArgs a;
        a.num1 = 0;
        callHost(ZLT_CB_REFRESH, a);
    }
    return true;
}

bool inList(int32_t index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) < size;
}

// After memory ran out somewhere inside a run: the run has unwound, so its local frames are
// discarded (as after any error) and the location index is brought back in line with the
// table, which a load cut short may have left half-built.
void recoverFromExhaustedMemory() {
    eng.frames.clear();
    rebuildLocationIndex();
    if (!inList(eng.currentLocation, eng.locations.size())) eng.currentLocation = -1;
    setError(ERR_TOO_MANY_VARIABLES);
}

// Runs the work of an operation. A game can ask for more memory than there is (a text that
// doubles without end, an index far past any memory); that ends the run with an error, the
// one the variable store raises for the same failure, instead of ending the host's process.
template <typename Work>
void guarded(Work work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        recoverFromExhaustedMemory();
    } catch (const std::length_error&) {
        recoverFromExhaustedMemory();
    }
}

const char16_t* nonEmptyOrNull(const OptText& t) {
    return t && !t->empty() ? t->c_str() : nullptr;
}

}  // namespace

bool ZLTInitEngine() {
    initEngine();
    return true;
}

void ZLTReleaseEngine() { shutdownEngine(); }

bool ZLTInstallCallback(int slot, ZLTHostFn fn) {
    if (slot < 0 || slot >= ZLT_CB_SLOT_COUNT) return false;
    eng.callbacks[slot] = std::move(fn);
    return true;
}

bool ZLTLoadGameWorld(std::u16string_view path) {
    if (refuses()) return false;
    // Only the error record: pending change flags must survive a load between displays.
    resetError();
    if (eng.codeExecDisabled) return false;
    guarded([&] { loadGameFile(path, false); });
    return finishOperation(false);
}

bool ZLTRestartGame() {
    if (!beginCodeOperation()) return false;
    guarded([] { startGame(true); });
    return finishOperation(true);
}

bool ZLTExecString(std::u16string_view code) {
    if (!beginCodeOperation()) return false;
    guarded([&] { runDynamicCode(code, nullptr, 0, nullptr); });
    return finishOperation(true);
}

bool ZLTSetSelActionIndex(int32_t index) {
    if (!inList(index, eng.actions.size()) || index == eng.selectedAction) return true;
    if (!beginCodeOperation()) return false;
    eng.selectedAction = index;
    guarded([] { runEventHandlers(u"ONACTSEL"); });
    return finishOperation(false);
}

bool ZLTExecuteSelActionCode() {
    if (!inList(eng.selectedAction, eng.actions.size())) return true;
    if (!beginCodeOperation()) return false;
    guarded([] { executeSelectedAction(); });
    return finishOperation(true);
}

bool ZLTSetSelObjectIndex(int32_t index) {
    if (!inList(index, eng.objects.size()) || index == eng.selectedObject) return true;
    if (!beginCodeOperation()) return false;
    eng.selectedObject = index;
    guarded([] { runEventHandlers(u"ONOBJSEL"); });
    return finishOperation(true);
}

bool ZLTExecCounter() {
    // The counter may tick while the host sits in a dialog; it runs nothing then.
    if (eng.inCallback) return true;
    prepareExecution();
    guarded([] { runEventHandlers(u"COUNTER"); });
    return finishOperation(true);
}

bool ZLTExecUserInput() {
    if (!beginCodeOperation()) return false;
    guarded([] { runEventHandlers(u"USERCOM"); });
    return finishOperation(true);
}

bool ZLTSaveGame(std::u16string_view path, bool refresh) {
    if (!beginCodeOperation()) return false;
    bool written = false;
    guarded([&] { written = saveGameState(path); });
    return finishOperation(refresh) && written;
}

bool ZLTKeepGameState(std::u16string_view path) {
    if (!beginCodeOperation()) return false;
    bool written = false;
    guarded([&] { written = saveGameState(path, 0, false); });
    return finishOperation(false) && written;
}

const char16_t* ZLTGetCurrentLocation() {
    const int32_t i = eng.currentLocation;
    if (!inList(i, eng.locations.size())) return nullptr;
    return eng.locations[static_cast<size_t>(i)].name.c_str();
}

int32_t ZLTGetPlayTime() { return eng.playTime; }

bool ZLTOpenSavedGame(std::u16string_view path, bool refresh) {
    if (!beginCodeOperation()) return false;
    guarded([&] { loadGameState(path); });
    return finishOperation(refresh);
}

void ZLTSetInputText(std::u16string_view text) { eng.inputText = Text(text); }

bool ZLTReadVariable(std::u16string_view name, int32_t index, int32_t* number,
                     const char16_t** text) {
    if (refuses()) return false;
    resetError();
    const Variable* v = findVariable(name, false);
    if (!v || failed() || !inList(index, v->content.elements.size())) return false;
    const Element& e = v->content.elements[static_cast<size_t>(index)];
    if (number) *number = e.number;
    if (text) *text = textOrNull(e.text);
    return true;
}

ZLTErrorInfo ZLTGetErrorInfo() {
    ZLTErrorInfo info;
    info.code = eng.errorCode;
    info.location = inList(eng.errorLocation, eng.locations.size())
                        ? eng.locations[static_cast<size_t>(eng.errorLocation)].name.c_str()
                        : nullptr;
    info.action = eng.errorAction;
    info.line = eng.errorLine;
    return info;
}

const char16_t* ZLTErrorText(int32_t code) { return errorDescription(code); }

const char16_t* ZLTGetCodeLine(std::u16string_view location, int32_t action, int32_t line) {
    const int32_t index = findLocation(location);
    if (index < 0 || line < 1) return nullptr;
    const Location& loc = eng.locations[static_cast<size_t>(index)];
    const StoredCode* code = &loc.code;
    if (action >= 0) {
        if (static_cast<size_t>(action) >= loc.actions.size()) return nullptr;
        code = &loc.actions[static_cast<size_t>(action)].code;
    }
    const CodePtr prepared = preparedCode(*code);
    // The stored code keeps its prepared lines, so the text stays valid after `prepared` goes.
    for (const PreparedLine& l : prepared->lines)
        if (l.lineNumber + 1 == line) return l.text.c_str();
    return nullptr;
}

void ZLTInterrupt() { gInterruptRequested.store(true, std::memory_order_relaxed); }
void ZLTClearInterrupt() { gInterruptRequested.store(false, std::memory_order_relaxed); }
bool ZLTIsInterruptRequested() { return gInterruptRequested.load(std::memory_order_relaxed); }

const char16_t* ZLTGetMainText() { return nonEmptyOrNull(eng.mainText); }
const char16_t* ZLTGetStatText() { return nonEmptyOrNull(eng.statText); }

bool ZLTIsMainTextChanged() { return eng.mainTextChanged; }
bool ZLTIsStatTextChanged() { return eng.statTextChanged; }
bool ZLTIsActionsChanged() { return eng.actionsChanged; }
bool ZLTIsObjectsChanged() { return eng.objectsChanged; }

int32_t ZLTGetActionCount() { return static_cast<int32_t>(eng.actions.size()); }

bool ZLTGetAction(int32_t index, const char16_t** description, const char16_t** image) {
    const bool valid = inList(index, eng.actions.size());
    const ActionEntry* a = valid ? &eng.actions[static_cast<size_t>(index)] : nullptr;
    if (description) *description = a ? a->description.c_str() : nullptr;
    if (image) *image = a ? textOrNull(a->picture) : nullptr;
    return valid;
}

int32_t ZLTGetObjectCount() { return static_cast<int32_t>(eng.objects.size()); }

bool ZLTGetObject(int32_t index, const char16_t** name, const char16_t** image) {
    const bool valid = inList(index, eng.objects.size());
    const ObjectEntry* o = valid ? &eng.objects[static_cast<size_t>(index)] : nullptr;
    if (name) *name = o ? o->name.c_str() : nullptr;
    if (image) *image = o ? textOrNull(o->picture) : nullptr;
    return valid;
}

int32_t ZLTGetSelectedObject() { return eng.selectedObject; }
