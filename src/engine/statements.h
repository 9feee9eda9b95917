// The statement table (52 kinds, keywords in three levels, argument limits and kinds),
// keyword lookup, argument parsing, and running the statements of one prepared line.
#pragma once

#include <array>

#include "code.h"

namespace zlt {

constexpr int MAX_STATEMENT_ARGS = 10;
using ArgArray = std::array<Variant, MAX_STATEMENT_ARGS>;

// A statement handler returns the exit flag (non-zero only for EXIT).
using StatementHandler = int (*)(Variant* args, int count, Text& jumpTarget, int extra);

struct StatementInfo {
    int minArgs = 0, maxArgs = 0;
    ValueKind argKinds[MAX_STATEMENT_ARGS] = {};
    int extra = 0;
    StatementHandler handler = nullptr;  // null for statements the executor runs itself
};

const StatementInfo& statementInfo(int code);

struct KeywordMatch {
    int code;     // ST_NONE when nothing matched
    size_t after; // position after the keyword (== pos when there is no keyword)
};
KeywordMatch lookupStatement(TextView line, size_t pos);

// Parses the argument span of a statement into args. False after an error (set), and
// also, without an error and with `count` 0, when jumpCounter changed during evaluation:
// either way the statement must not run.
// With `kept` (StatementRef::kept of the statement whose arguments these are), what the
// text splits into is kept there for the next run.
bool parseStatementArgs(TextView text, int code, ArgArray& args, int& count, KeptForm& kept);
bool parseStatementArgs(TextView text, int code, ArgArray& args, int& count);
// The condition of IF or ELSEIF (`code`): parseStatementArgs of its one number argument,
// whose truth is `value`.
bool parseCondition(TextView text, int code, KeptForm& kept, bool& value);

int runStatements(const PreparedLine& line, int from, int to, Text& jumpTarget);

// Text panes: append to / clear the main and stat texts, keeping the change flags.
void appendMainText(TextView t);
void appendStatText(TextView t);
void clearMainText();
void clearStatText();

}  // namespace zlt
