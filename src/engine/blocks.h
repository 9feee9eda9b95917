// Running prepared code line by line: multi-line ACT / FOR / IF-ELSEIF-ELSE blocks up to
// END, single-line IF and FOR, FOR ... TO ... STEP loops, labels and JUMP searched from the
// innermost running block outwards, and EXIT's flag carried up to the code unit.
//
// Every nested block (runBlock, runStatementsInFrame) runs in a local frame of its own and
// counts as one level of nesting (DepthGuard, flow.h), so hostile nesting ends with
// "Stack overflow!" instead of exhausting the engine thread's stack. A FOR statement keeps
// what its header parses to with the statement (StatementRef::kept).
#pragma once

#include "code.h"

namespace zlt {

// jumpTarget null: this run creates and owns the target.
int runLines(const PreparedCode& code, int from, int to, int lineOffset, Text* jumpTarget);
int runBlock(const PreparedCode& code, int from, int to, int lineOffset, Text* jumpTarget);
int runStatementsInFrame(const PreparedLine& line, int from, int to, Text& jumpTarget);
int runSingleLineIf(const PreparedLine& line, int index, Text& jumpTarget);
int runSingleLineFor(const PreparedLine& line, int index, Text& jumpTarget);

int stExit(Variant* args, int count, Text& jumpTarget, int extra);
int stJump(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
