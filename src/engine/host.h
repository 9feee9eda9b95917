// The engine's side of the host boundary: callHost, the one way every callback is made
// (control flags saved and restored, errors dropped or kept per slot), and the statements
// that talk to the host.
#pragma once

#include "state.h"

namespace zlt {

// Calls slot `slot`; returns its result, or the slot's default when it is empty.
int32_t callHost(int slot, const ZLTCallArgs& args);
// Slots 18 and 19: the host's answer (at most 511 code units), empty without a host.
Text callHostText(int slot, TextView argument);

inline const char16_t* textOrNull(const OptText& t) { return t ? t->c_str() : nullptr; }

int stMsg(Variant* args, int count, Text& jumpTarget, int extra);
int stExec(Variant* args, int count, Text& jumpTarget, int extra);
int stRefInt(Variant* args, int count, Text& jumpTarget, int extra);
int stWait(Variant* args, int count, Text& jumpTarget, int extra);
int stSetTimer(Variant* args, int count, Text& jumpTarget, int extra);
int stShowPane(Variant* args, int count, Text& jumpTarget, int extra);  // extra = pane
int stOpenGame(Variant* args, int count, Text& jumpTarget, int extra);
int stSaveGame(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
