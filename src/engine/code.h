// Prepared code: game code after line and statement splitting.
//
// A PreparedCode is immutable once built and is shared through CodePtr, so that actions,
// locations and running code can hold the same lines without copying them; holding a
// CodePtr keeps the lines alive even when their owner (an action entry, an included
// location) is freed while the code runs. The one thing that changes is each statement's
// kept form (StatementRef::kept): filled in when the statement first runs, never replaced
// or emptied afterwards, and derived from the statement's text alone, so it is right for
// every run and for every copy of the statement.
#pragma once

#include <memory>
#include <vector>

#include "text.h"

namespace zlt {

// Statement codes that code preparation and the executor care about by name.
enum StatementCode : int {
    ST_NONE = 0, ST_LABEL = 1, ST_COMMENT = 2, ST_ACT = 3, ST_FOR = 4, ST_LOCAL = 5,
    ST_IF = 6, ST_ELSEIF = 7, ST_ELSE = 8, ST_END = 9,
    ST_ADDOBJ = 10, ST_CLA = 11, ST_CLEAR = 12, ST_CLOSEALL = 13, ST_CLOSE = 14, ST_CLS = 15,
    ST_CMDCLEAR = 16, ST_COPYARR = 17, ST_DELACT = 18, ST_DELOBJ = 19, ST_DYNAMIC = 20,
    ST_EXEC = 21, ST_EXIT = 22, ST_FREELIB = 23, ST_GOSUB = 24, ST_GOTO = 25, ST_INCLIB = 26,
    ST_JUMP = 27, ST_KILLALL = 28, ST_KILLOBJ = 29, ST_KILLVAR = 30, ST_MCLEAR = 31,
    ST_MENU = 32, ST_MNL = 33, ST_MPL = 34, ST_MP = 35, ST_MSG = 36, ST_NL = 37,
    ST_OPENGAME = 38, ST_OPENQST = 39, ST_PLAY = 40, ST_PL = 41, ST_P = 42, ST_REFINT = 43,
    ST_SAVEGAME = 44, ST_SETTIMER = 45, ST_SET = 46, ST_SHOWACTS = 47, ST_SHOWINPUT = 48,
    ST_SHOWOBJS = 49, ST_SHOWSTAT = 50, ST_UNSELECT = 51, ST_VIEW = 52, ST_WAIT = 53,
    ST_XGOTO = 54,
    ST_COUNT = 55
};

// What a statement's text parses to, kept with the statement: an assignment's form
// (assign.cpp), a FOR header (blocks.cpp) or an argument list (statements.cpp), which of
// them following from the statement's code. Empty until the statement first runs; a text
// that does not parse leaves it empty, so that every run meets the same error.
using KeptForm = std::shared_ptr<void>;

struct StatementRef {
    int code = ST_NONE;
    int endPos = 0;   // index where the statement ends (its ':' for ACT/FOR/IF/ELSEIF, its '&', ...)
    int argsPos = 0;  // first non-space after the keyword; the statement start without keyword
    mutable KeptForm kept;
};

struct PreparedLine {
    Text text;               // the line after trimming and continuation joining
    int lineNumber = 0;      // CR LF pairs before the line's first raw line in the code text
    bool opensBlock = false; // head of a multi-line block
    OptText label;           // upper-cased label when the line begins with ':'
    std::vector<StatementRef> statements;  // at least one
    // False only when no statement of the line is LOCAL (parseLine works it out; a line
    // built by hand keeps the safe default): then nothing the line runs can declare a
    // local in the frame of a block made of its statements.
    bool mayDeclareLocal = true;
};

struct PreparedCode {
    std::vector<PreparedLine> lines;
    int count() const { return static_cast<int>(lines.size()); }
};

using CodePtr = std::shared_ptr<const PreparedCode>;

}  // namespace zlt
