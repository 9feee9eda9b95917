// Code preparation: turning a code text into PreparedCode (lines cut at CR LF outside
// quotes and braces, " _" continuation joined, each line cut into statements with their
// codes and spans, labels extracted). Runs once per code text, at load time for game code.
#pragma once

#include <utility>
#include <vector>

#include "code.h"

namespace zlt {

struct RawLine {
    Text text;       // trimmed
    int lineNumber;  // CR LF pairs before it
};

std::vector<RawLine> splitCodeLines(TextView code);
CodePtr prepareCode(TextView code);                 // never null
PreparedLine parseLine(Text text, int lineNumber);
OptText extractLabel(TextView text);
// Deep copy of lines from .. to-1; null for an empty range or null code.
CodePtr copyPreparedLines(const PreparedCode* code, int from, int to);
Text joinLineTexts(const PreparedCode& code, int count);

}  // namespace zlt
