// Game flow: starting a game, entering locations, GOTO / XGOTO transfers, GOSUB and
// function calls with ARGS and RESULT saved and restored, dynamic code, event handlers, and
// the frame handling around each kind of run.
//
// Invariants: every nested run goes through a DepthGuard, so eng.callDepth counts the
// runs in progress and never exceeds MAX_CALL_DEPTH without error 102; runLocation,
// runAction and runLine are the same after a run as before it.
#pragma once

#include "errors.h"
#include "state.h"

namespace zlt {

// Deepest nesting of code runs (calls, events, dynamic code); one more is "Stack overflow!".
// Every nested run counts one level: a location entered or called, dynamic code, a block,
// an expression, a substitution. The costliest chain measured (DESC of a description that
// calls DESC again: a substitution and an expression per level) uses about 3.6 KB of stack
// per level in an optimised build and 6 KB with the address sanitizer, so 500 levels need
// about 1.8 MB (3 MB sanitized); the engine's thread must have at least that, with room
// to spare for the host's own callbacks.
inline constexpr int MAX_CALL_DEPTH = 500;

// Guards one level of nesting; `ok()` is false (and error 102 set) past MAX_CALL_DEPTH.
// Defined here: every expression and block takes one, so it must cost next to nothing.
class DepthGuard {
public:
    DepthGuard() : ok_(++eng.callDepth <= MAX_CALL_DEPTH) {
        if (!ok_) setError(ERR_STACK_OVERFLOW);
    }
    ~DepthGuard() { --eng.callDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool ok() const { return ok_; }
private:
    bool ok_;
};

// Saves runLocation, runAction and runLine and puts them back when it goes out of scope.
class RunPositionSaver {
public:
    RunPositionSaver() : location_(eng.runLocation), action_(eng.runAction), line_(eng.runLine) {}
    ~RunPositionSaver() {
        eng.runLocation = location_;
        eng.runAction = action_;
        eng.runLine = line_;
    }
    RunPositionSaver(const RunPositionSaver&) = delete;
    RunPositionSaver& operator=(const RunPositionSaver&) = delete;
private:
    int32_t location_, action_, line_;
};

void startGame(bool full);
void enterLocation(int32_t index, bool replaceText, bool isTransfer);
// Callers hold a DepthGuard (enterLocation, executeSelectedAction).
int runCodeUnit(const CodePtr& code, int lineOffset, bool isTransfer);
void gotoLocation(bool replaceText, const Variant* args, int count);
void callLocationByName(TextView name);
void callLocation(TextView name, const Variant* args, int count, Variant* result);
void runDynamicCode(TextView text, const Variant* args, int count, Variant* result);
void runEventHandlers(TextView name, const Variant* args = nullptr, int count = 0);

int stGoto(Variant* args, int count, Text& jumpTarget, int extra);   // extra 1 GOTO, 0 XGOTO
int stGosub(Variant* args, int count, Text& jumpTarget, int extra);
int stDynamic(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
