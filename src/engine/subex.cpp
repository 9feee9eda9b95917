// Subexpressions in text: every <<expression>> is replaced by the expression's value,
// unless DISABLESUBEX holds a non-zero number in element 0. Substituted values are copied
// as they are and never scanned again. Evaluating a subexpression may substitute further
// texts (its own literals, DESC, FUNC), so each substitution is one guarded nesting level.
#include "subex.h"

#include "errors.h"
#include "expr.h"
#include "flow.h"
#include "variables.h"

namespace zlt {

namespace {

constexpr TextView kOpen = u"<<";
constexpr TextView kClose = u">>";

// Position of the ">>" that closes the subexpression starting at `from`, or npos. A plain
// search is enough unless the expression holds a quote or an opening bracket before the
// first ">>"; then the ">>" must stand outside quotes and brackets.
size_t findClose(TextView text, size_t from) {
    const size_t plain = findText(text, kClose, from);
    if (plain == npos) return npos;
    const TextView head = text.substr(from, plain - from);
    if (head.find_first_of(u"'\"([{") == TextView::npos) return plain;
    return findTopLevel(text, kClose, false, from);
}

}  // namespace

std::optional<Text> substituteSubexpressions(TextView text) {
    if (systemNumber(u"DISABLESUBEX") != 0) return Text(text);
    size_t open = findText(text, kOpen);
    if (open == npos) return Text(text);

    DepthGuard guard;
    if (!guard.ok()) return std::nullopt;
    const uint32_t jc = eng.jumpCounter;
    Text out;
    out.reserve(256);
    size_t pos = 0;
    for (;;) {
        out.append(text.substr(pos, open - pos));
        const size_t start = open + kOpen.size();
        const size_t close = findClose(text, start);
        if (close == npos) {
            setError(ERR_BRACKET_NOT_FOUND);
            return std::nullopt;
        }
        Variant value = evaluateExpression(text.substr(start, close - start));
        if (stopped(jc)) return std::nullopt;
        if (value.isString)
            out += value.text;
        else
            out += numberToText(value.number);
        pos = close + kClose.size();
        open = findText(text, kOpen, pos);
        if (open == npos) {
            out.append(text.substr(pos));
            return out;
        }
    }
}

}  // namespace zlt
