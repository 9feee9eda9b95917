// The host boundary: callHost, through which every callback is made, and the statements
// that only talk to the host (MSG, EXEC, REFINT, WAIT, SETTIMER, SHOW*, OPENGAME, SAVEGAME).
//
// Invariants: while host code runs, inCallback is true and codeExecDisabled /
// callbackErrorsPropagate hold the slot's values; afterwards all three are back as they
// were, and a change flag that was set before the call is still set after it.
#include "host.h"

#include <algorithm>
#include <array>

#include "errors.h"

namespace zlt {

namespace {

struct SlotRule {
    int32_t defaultResult;
    bool codeExecDisabled;
    bool errorsPropagate;
};

// Per slot: the result used when the slot is empty, and the control flags while it runs.
constexpr std::array<SlotRule, ZLT_CB_SLOT_COUNT> kSlotRules = {{
    {0, true, false},   // 0  (never called)
    {0, true, false},   // 1  isPlaying
    {0, true, false},   // 2  playFile
    {0, true, false},   // 3  closeFile
    {0, true, false},   // 4  showImage
    {0, true, false},   // 5  showWindow
    {0, true, false},   // 6  deleteMenu
    {0, true, false},   // 7  addMenuItem
    {-1, false, true},  // 8  showMenu
    {0, true, false},   // 9  showMessage
    {0, true, false},   // 10 refresh
    {0, true, false},   // 11 setTimer
    {0, true, false},   // 12 setInputText
    {0, false, false},  // 13 system
    {0, false, true},   // 14 openGameStatus
    {0, false, true},   // 15 saveGameStatus
    {0, true, false},   // 16 sleep
    {0, true, false},   // 17 getMsCount
    {0, true, false},   // 18 inputBox
    {0, true, false},   // 19 version
}};

constexpr int32_t kTextCapacity = 511;

bool isTextSlot(int slot) { return slot == ZLT_CB_INPUT_BOX || slot == ZLT_CB_VERSION; }

// The flags the wrapper protects while host code runs.
struct SavedFlags {
    bool inCallback, codeExecDisabled, errorsPropagate;
    bool mainChanged, statChanged, actionsChanged, objectsChanged;
};

SavedFlags saveFlags() {
    return {eng.inCallback,      eng.codeExecDisabled, eng.callbackErrorsPropagate,
            eng.mainTextChanged, eng.statTextChanged,  eng.actionsChanged,
            eng.objectsChanged};
}

void restoreFlags(const SavedFlags& s) {
    eng.inCallback = s.inCallback;
    eng.codeExecDisabled = s.codeExecDisabled;
    eng.callbackErrorsPropagate = s.errorsPropagate;
    eng.mainTextChanged = eng.mainTextChanged || s.mainChanged;
    eng.statTextChanged = eng.statTextChanged || s.statChanged;
    eng.actionsChanged = eng.actionsChanged || s.actionsChanged;
    eng.objectsChanged = eng.objectsChanged || s.objectsChanged;
}

int32_t numberArg(const Variant* args, int count, int i) {
    return i < count ? args[i].number : 0;
}

// The file path OPENGAME / SAVEGAME hand to the host: gameDirectory + the name, or null
// when no name with content was given.
int32_t callWithGamePath(int slot, const Variant* args, int count) {
    ZLTCallArgs a;
    Text path;
    if (count > 0 && hasContent(args[0].text)) {
        path = eng.gameDirectory + args[0].text;
        a.text = path.c_str();
    }
    return callHost(slot, a);
}

}  // namespace

int32_t callHost(int slot, const ZLTCallArgs& args) {
    if (slot <= ZLT_CB_NONE || slot >= ZLT_CB_SLOT_COUNT) return 0;
    const SlotRule& rule = kSlotRules[slot];
    // A copy keeps the function alive even when the host replaces the slot meanwhile.
    const ZLTHostFn fn = eng.callbacks[slot];
    if (!fn) return rule.defaultResult;

    const SavedFlags saved = saveFlags();
    eng.inCallback = true;
    eng.codeExecDisabled = rule.codeExecDisabled;
    eng.callbackErrorsPropagate = rule.errorsPropagate;

    const int32_t result = fn(args);
    if (isTextSlot(slot) && args.buffer) args.buffer[kTextCapacity] = 0;

    // An error the host raised inside a callback that does not propagate errors is dropped:
    // the engine goes on as if the host's nested operation had not happened.
    if (!eng.callbackErrorsPropagate) resetError();
    restoreFlags(saved);
    return result;
}

Text callHostText(int slot, TextView argument) {
    std::array<char16_t, kTextCapacity + 1> buffer{};
    const Text arg(argument);
    ZLTCallArgs a;
    a.text = arg.c_str();
    a.buffer = buffer.data();
    a.capacity = kTextCapacity;
    callHost(slot, a);
    buffer[kTextCapacity] = 0;
    return Text(buffer.data());
}

int stMsg(Variant* args, int count, Text&, int) {
    ZLTCallArgs a;
    if (count > 0) a.text = args[0].text.c_str();
    callHost(ZLT_CB_SHOW_MESSAGE, a);
    return 0;
}

int stExec(Variant* args, int count, Text&, int) {
    ZLTCallArgs a;
    if (count > 0) a.text = args[0].text.c_str();
    callHost(ZLT_CB_SYSTEM, a);
    return 0;
}

int stRefInt(Variant*, int, Text&, int) {
    ZLTCallArgs a;
    a.num1 = 1;
    callHost(ZLT_CB_REFRESH, a);
    return 0;
}

int stWait(Variant* args, int count, Text&, int) {
    ZLTCallArgs redraw;
    redraw.num1 = 1;
    callHost(ZLT_CB_REFRESH, redraw);
    ZLTCallArgs a;
    a.num1 = std::max(numberArg(args, count, 0), 0);
    callHost(ZLT_CB_SLEEP, a);
    return 0;
}

int stSetTimer(Variant* args, int count, Text&, int) {
    eng.counterInterval = std::max(numberArg(args, count, 0), 0);
    ZLTCallArgs a;
    a.num1 = eng.counterInterval;
    callHost(ZLT_CB_SET_TIMER, a);
    return 0;
}

int stShowPane(Variant* args, int count, Text&, int extra) {
    const bool visible = numberArg(args, count, 0) != 0;
    switch (extra) {
        case 0: eng.showActions = visible; break;
        case 1: eng.showObjects = visible; break;
        case 2: eng.showStat = visible; break;
        case 3: eng.showInput = visible; break;
        default: return 0;
    }
    ZLTCallArgs a;
    a.num1 = extra;
    a.num2 = visible ? 1 : 0;
    callHost(ZLT_CB_SHOW_WINDOW, a);
    return 0;
}

int stOpenGame(Variant* args, int count, Text&, int) {
    callWithGamePath(ZLT_CB_OPEN_GAME_STATUS, args, count);
    return 0;
}

int stSaveGame(Variant* args, int count, Text&, int) {
    callWithGamePath(ZLT_CB_SAVE_GAME_STATUS, args, count);
    return 0;
}

}  // namespace zlt
