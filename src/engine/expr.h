// Expressions: compiled into a postfix list (at most 100 items, operator stack of 30) by
// operator-precedence parsing over one operation table that holds the operators and the
// built-in functions, then run on a 30-entry value stack. Variables and quoted-literal
// substitutions are read while compiling. evaluateExpression keeps what a text compiled
// to and, when the same text comes again, only repeats those reads, in the same order and
// with the same effects, instead of parsing it again.
#pragma once

#include "flow.h"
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

// Operation codes the compiler and the evaluator treat by name.
enum OperationCode : int {
    OP_NONE = 0, OP_START = 1, OP_END = 2, OP_VALUE = 3, OP_OPEN = 4, OP_NEGATE = 5,
    OP_LIST = 6, OP_CLOSE = 7, OP_MUL = 8, OP_DIV = 9, OP_ADD = 10, OP_SUB = 11, OP_MOD = 12,
    OP_NE = 13, OP_LE = 14, OP_GE = 15, OP_EQ = 16, OP_LT = 17, OP_GT = 18, OP_AND = 19,
    OP_OR = 20, OP_CONCAT = 21, OP_NO = 22, OP_LOC = 23, OP_OBJ = 24,
};
// Codes 22 .. 63 are recognised by name in operand position and count their arguments.
inline bool isFunctionLike(int code) { return code >= OP_NO; }

constexpr int MAX_EXPR_ITEMS = 100;  // one more is "Too many items in expression!"
constexpr int MAX_EXPR_STACK = 30;   // operator, counter and value stacks

// One postfix item: an operation with the number of arguments it takes; value items
// (OP_VALUE, no arguments) carry their value.
struct CompiledItem {
    int code = OP_NONE;
    int argCount = 0;
    Variant value;
};
struct CompiledExpression {
    CompiledItem items[MAX_EXPR_ITEMS];
    int count = 0;
};

// The operation named exactly `upperName` in the table of word and one-character names
// (OP_NONE when there is none).
int lookupOperationName(TextView upperName);

// Compiles `text`, reading its variables and substituting its quoted literals on the way;
// false (and `out` emptied) after an error or a jumpCounter change.
bool compileExpression(TextView text, CompiledExpression& out);
// Runs a compiled list; its values are moved out, so a list runs once.
Variant runCompiled(CompiledExpression& expr);

// On any error the engine error is set and the result is 0 or what was computed so far.
Variant evaluateExpression(TextView text);

// What a text compiled to, remembered by a caller that evaluates the same text again and
// again (a loop's end value, the value of a kept assignment), so that evaluateExpression
// need not look it up by the text each time. The caller passes the same text, unchanged,
// with the same KeptExpression every time.
struct KeptExpression {
    const void* form = nullptr;
    uint64_t generation = 0;
    // The text is a lone number constant (such as «100»), which is then its value at every
    // evaluation whatever became of the form.
    bool numberConstant = false;
    int32_t number = 0;
};
Variant evaluateExpression(TextView text, KeptExpression& kept);
// The evaluation of a kept text whose value is a number worked out from numbers alone (a
// number constant such as «100», or numbers and the number parts of variables under number
// operators, as in «(s + i) MOD 1000»): the same nesting level, reads and errors as
// evaluateExpression(text, kept), with the value as a plain number in `out`. False, with
// nothing done, for any other text, for a kept form that is gone, and while an error is
// pending: the caller then evaluates the text with evaluateExpression.
bool evaluateNumberProgram(KeptExpression& kept, int32_t& out);  // all but the constants
inline bool evaluateNumberForm(KeptExpression& kept, int32_t& out) {
    if (!kept.numberConstant) return evaluateNumberProgram(kept, out);
    const DepthGuard depth;  // what evaluating the constant does: one level of nesting
    out = depth.ok() ? kept.number : 0;
    return true;
}

// True when `text` was evaluated before and compiles to the text of a variable without
// index brackets joined (with + or &) to one text constant, as in «$s + 'ab'»: then `name`
// is the variable's reference (with its '$') and `suffix` the constant. Evaluating such a
// text reads the variable and nothing else, so an assignment of it to the same variable
// may append the constant in place instead.
bool keptTextAppend(TextView text, KeptExpression& kept, TextView& name, TextView& suffix);

}  // namespace zlt
