// Expressions: compiled afresh at every evaluation into a postfix list (at most 100 items,
// operator stack of 30) by operator-precedence parsing over one operation table that holds
// the operators and the built-in functions, then run on a 30-entry value stack. Variables
// and quoted-literal substitutions are read while compiling.
#pragma once

#include "text.h"

namespace zlt {

struct OperationInfo {
    int priority = 0;
    ValueKind resultKind = KIND_ANY;
    int minArgs = 0, maxArgs = 0;
    ValueKind argKinds[10] = {};
};

constexpr int OP_COUNT = 64;
constexpr int OP_FIRST_FUNCTION = 25;
const OperationInfo& operationInfo(int code);

// On any error the engine error is set and the result is 0 or what was computed so far.
Variant evaluateExpression(TextView text);

}  // namespace zlt
