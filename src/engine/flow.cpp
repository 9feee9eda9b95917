// Game flow: starting a game, entering locations, GOTO / XGOTO transfers, GOSUB and
// function calls with ARGS and RESULT saved and restored, dynamic code, event handlers, and
// the frame handling around each kind of run.
//
// Every code unit (a location's code, an action's code) runs with a frame stack of its
// own; the caller's stack is set aside meanwhile and put back afterwards. A transfer ends
// every local of every running code (restoreAllFrames); a call only hides the caller's
// locals (swapOutLocals / swapInLocals). Code always runs from a CodePtr held by the run
// itself, so freeing its owner (FREELIB, OPENQST, CLA) while it runs is harmless.
#include <ctime>

#include "assign.h"
#include "blocks.h"
#include "codeprep.h"
#include "errors.h"
#include "flow.h"
#include "gamefile.h"
#include "host.h"
#include "statements.h"
#include "subex.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

const PreparedCode kNoCode;

bool validLocation(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(eng.locations.size());
}

// ARGS and RESULT of the caller, moved aside while a call runs.
struct SavedCallVariables {
    Variable result;
    Variable args;
};

// Looks up RESULT and ARGS (creating them), moves their contents aside and fills ARGS.
bool saveCallVariables(SavedCallVariables& saved, const Variant* args, int count) {
    Variable* result = findVariable(u"RESULT", true);
    if (!result) return false;
    Variable* arguments = findVariable(u"ARGS", true);
    if (!arguments) return false;
    moveContent(saved.result, *result);
    moveContent(saved.args, *arguments);
    fillElements(*arguments, args, count);
    return true;
}

// Puts the caller's ARGS and RESULT back and reads the call's result. The variables are
// looked up again: the called code may have cleared the table, so the slots found before
// the call may hold other variables by now.
void restoreCallVariables(SavedCallVariables& saved, Variant* result) {
    Variable* arguments = findVariable(u"ARGS", true);
    if (!arguments) return;
    emptyVariable(*arguments);
    moveContent(*arguments, saved.args);
    Variable* res = findVariable(u"RESULT", true);
    if (!res) return;
    if (result) *result = firstValue(*res);
    emptyVariable(*res);
    moveContent(*res, saved.result);
}

// Adds the base actions of location `index`, expanding their descriptions; false when an
// expansion failed or moved control elsewhere, or an action could not be added.
bool addLocationActions(int32_t index) {
    for (int slot = 0; slot < MAX_LOCATION_ACTIONS; ++slot) {
        // A function called from a description may have freed the location.
        if (!validLocation(index)) return false;
        const std::vector<LocationAction>& actions = eng.locations[index].actions;
        if (slot >= static_cast<int>(actions.size())) return true;
        const LocationAction& entry = actions[slot];
        if (!entry.description || entry.description->empty()) return true;
        const Text description = *entry.description;
        const OptText picture = entry.picture;
        const CodePtr code = preparedCode(entry.code);

        std::optional<Text> expanded = substituteSubexpressions(description);
        if (!expanded) return false;
        eng.runAction = slot;
        Variant args[2] = {Variant::str(std::move(*expanded)), Variant::str(picture.value_or(Text()))};
        const int count = (picture && !picture->empty()) ? 2 : 1;
        addAction(args, count, code.get(), 0, code ? code->count() : 0, true);
        if (failed()) return false;
    }
    return true;
}

}  // namespace

void startGame(bool full) {
    if (eng.locations.empty()) {
        setError(ERR_GAME_NOT_LOADED);
        return;
    }
    eng.currentLocation = 0;
    if (full) {
        seedRandom(static_cast<uint32_t>(std::time(nullptr)));
        eng.counterInterval = 500;
        eng.showActions = eng.showObjects = eng.showStat = eng.showInput = true;
        clearWorld();
        eng.playTime = 0;
        callHost(ZLT_CB_GET_MS_COUNT, {});
        for (int32_t pane = 0; pane < 4; ++pane)
            callHost(ZLT_CB_SHOW_WINDOW, {.num1 = pane, .num2 = 1});
        callHost(ZLT_CB_SET_INPUT_TEXT, {});
        callHost(ZLT_CB_SHOW_IMAGE, {});
        callHost(ZLT_CB_CLOSE_FILE, {});
        callHost(ZLT_CB_SET_TIMER, {.num1 = 500});
    }
    Variable* args = findVariable(u"ARGS", true);
    if (!args) return;
    emptyVariable(*args);
    clearActions();
    const uint32_t jc = ++eng.jumpCounter;
    enterLocation(0, true, true);
    if (!stopped(jc)) runEventHandlers(u"ONNEWLOC");
}

void enterLocation(int32_t index, bool replaceText, bool isTransfer) {
    if (!validLocation(index)) return;
    // Guarded before the position changes, so that an overflow names the calling line.
    DepthGuard guard;
    if (!guard.ok()) return;
    RunPositionSaver position;
    eng.runLocation = index;
    eng.runAction = -1;
    eng.runLine = 0;

    const Text description = eng.locations[index].description;
    std::optional<Text> expanded = substituteSubexpressions(description);
    if (!expanded) return;
    if (replaceText) {
        eng.mainText = std::move(*expanded);
        eng.mainTextChanged = true;
    } else if (!expanded->empty()) {
        appendMainText(*expanded);
        eng.mainTextChanged = true;
    }

    if (!addLocationActions(index)) return;
    eng.runAction = -1;
    if (!validLocation(index)) return;
    // A copy of the pointer: the location may be freed (FREELIB, OPENQST) while it runs.
    const CodePtr code = preparedCode(eng.locations[index].code);
    runCodeUnit(code, 1, isTransfer);
}

int runCodeUnit(const CodePtr& code, int lineOffset, bool isTransfer) {
    const CodePtr hold = code;
    const PreparedCode& lines = hold ? *hold : kNoCode;

    SwappedLocals callerLocals;
    if (isTransfer)
        restoreAllFrames();
    else
        callerLocals = swapOutLocals();
    if (failed()) return 0;

    FrameStack outer = std::move(eng.frames);
    eng.frames.clear();
    eng.frames.emplace_back();
    const uint32_t jc = eng.jumpCounter;
    const int exitFlag = runLines(lines, 0, lines.count(), lineOffset, nullptr);

    if (!stopped(jc)) {
        for (auto frame = eng.frames.rbegin(); frame != eng.frames.rend(); ++frame)
            restoreFrame(*frame);
        eng.frames = std::move(outer);
        if (!isTransfer && !failed()) swapInLocals(callerLocals);
    } else {
        for (auto frame = eng.frames.rbegin(); frame != eng.frames.rend(); ++frame)
            discardFrame(*frame);
        eng.frames = std::move(outer);
    }
    return exitFlag;
}

void gotoLocation(bool replaceText, const Variant* args, int count) {
    Variable* arguments = findVariable(u"ARGS", true);
    if (!arguments) return;
    emptyVariable(*arguments);
    fillElements(*arguments, args, count);
    clearActions();
    const uint32_t jc = ++eng.jumpCounter;
    enterLocation(eng.currentLocation, replaceText, true);
    if (!stopped(jc)) runEventHandlers(u"ONNEWLOC", args, count);
}

void callLocationByName(TextView name) {
    const int32_t index = findLocation(name);
    if (index < 0) {
        setError(ERR_LOCATION_NOT_FOUND);
        return;
    }
    enterLocation(index, false, false);
}

void callLocation(TextView name, const Variant* args, int count, Variant* result) {
    DepthGuard guard;
    if (!guard.ok()) return;
    const Text target(name);  // the caller's text may live in a variable the call changes
    SavedCallVariables saved;
    if (!saveCallVariables(saved, args, count)) return;
    const uint32_t jc = eng.jumpCounter;
    callLocationByName(target);
    if (stopped(jc)) return;  // the saved contents are dropped
    restoreCallVariables(saved, result);
}

void runDynamicCode(TextView text, const Variant* args, int count, Variant* result) {
    DepthGuard guard;
    if (!guard.ok()) return;
    const CodePtr code = prepareCode(text);
    SavedCallVariables saved;
    if (!saveCallVariables(saved, args, count)) return;
    const uint32_t jc = eng.jumpCounter;
    runBlock(*code, 0, code->count(), 0, nullptr);
    if (stopped(jc)) return;
    restoreCallVariables(saved, result);
}

void runEventHandlers(TextView name, const Variant* args, int count) {
    for (int32_t i = 0;; ++i) {
        const Variable* handlers = findVariable(name, false);
        if (!handlers || handlers->isFree() || i >= handlers->count()) return;
        const OptText& target = handlers->content.elements[i].text;
        if (!target || !hasContent(*target)) return;
        const Text location = *target;
        const uint32_t jc = eng.jumpCounter;
        callLocation(location, args, count, nullptr);
        if (stopped(jc)) return;
    }
}

int stGoto(Variant* args, int count, Text&, int extra) {
    const int32_t index = findLocation(args[0].text);
    if (index < 0) {
        setError(ERR_LOCATION_NOT_FOUND);
        return 0;
    }
    eng.currentLocation = index;
    gotoLocation(extra != 0, args + 1, count - 1);
    return 0;
}

int stGosub(Variant* args, int count, Text&, int) {
    callLocation(args[0].text, args + 1, count - 1, nullptr);
    return 0;
}

int stDynamic(Variant* args, int count, Text&, int) {
    runDynamicCode(args[0].text, args + 1, count - 1, nullptr);
    return 0;
}

}  // namespace zlt
