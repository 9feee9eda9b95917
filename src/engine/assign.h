// Assignment (=, +=, -=, *=, /=, several targets) and LOCAL with the local frames that save
// and restore variables around blocks and calls.
#pragma once

#include "code.h"
#include "state.h"

namespace zlt {

void assignVariable(TextView reference, const Variant& value, char16_t op);
void assignMany(TextView list, const Variant& value, char16_t op);
// The assignment statement: its text after SET/LET, or the whole statement. What the text
// parses to is kept in `kept` (StatementRef::kept) for the next run of the same text.
void runAssignment(TextView text, KeptForm& kept);
void runAssignment(TextView text);
void declareLocal(TextView text);

void restoreFrame(LocalFrame& frame);
void discardFrame(LocalFrame& frame);
void restoreAllFrames();  // over eng.frames

// The callers' local contents set aside by swapOutLocals (over eng.frames), in the order
// swapInLocals needs to put them back.
struct SwappedLocals {
    std::vector<VarContent> contents;
};
SwappedLocals swapOutLocals();
void swapInLocals(SwappedLocals& side);

}  // namespace zlt
