// Expressions: the operation table (operators 0 .. 24, built-in functions 25 .. 63), the two
// sorted name tables, the compiler that turns an expression text into a postfix item list
// by operator-precedence parsing, and the evaluator that runs such a list.
//
// Invariants: the tables are built once and never change. Compilation and evaluation work
// on fixed arrays (100 items, stacks of 30 entries), one set per nesting level of evaluation
// kept for reuse, and allocate nothing but the texts of values. Variables and the
// subexpressions of quoted literals are read while compiling, so they are read in text
// order before any operation of the expression runs. A kept form (see below) changes none
// of this: it stands for a compilation that would succeed, and evaluating from it makes
// the same reads in the same order before the items run. (A number program whose names'
// slots are all known reads each one when its step needs it: such a read cannot fail and
// no step changes a variable, so the values are the same.)
#include "expr.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "errors.h"
#include "flow.h"
#include "functions.h"
#include "gamefile.h"
#include "subex.h"
#include "textcache.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

// Argument and result kinds in the table below: any, string (text), number.
constexpr ValueKind A = KIND_ANY, S = KIND_TEXT, N = KIND_NUMBER;
constexpr int BOTTOM = 127;  // priority of the start and of an opening bracket

// The engine's case mapping with the Basic Latin letters done in place.
inline char16_t upperUnit(char16_t c) {
    if (c < 128) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return toUpperChar(c);
}

// The delimiter set as a table over the code units below 128 (all of its members are
// there), taken from isDelimiter once.
struct DelimiterTable {
    bool member[128];
    DelimiterTable() {
        for (int c = 0; c < 128; ++c) member[c] = isDelimiter(static_cast<char16_t>(c));
    }
};
inline bool delimiter(char16_t c) {
    static const DelimiterTable table;
    return c < 128 && table.member[c];
}

inline size_t skipBlanks(TextView t, size_t pos) {
    while (pos < t.size() && isSpace(t[pos])) ++pos;
    return pos;
}

struct Row {
    int code, priority;
    ValueKind result;
    int minArgs, maxArgs;
    std::array<ValueKind, 10> kinds;
};

constexpr std::array<ValueKind, 10> kAll(ValueKind k) { return {k, k, k, k, k, k, k, k, k, k}; }
constexpr std::array<ValueKind, 10> kCall = {S, A, A, A, A, A, A, A, A, A};

constexpr Row kRows[] = {
    {OP_START, BOTTOM, A, 0, 0, {}},
    {OP_END, 0, A, 0, 0, {}},
    {OP_VALUE, 0, A, 0, 0, {}},
    {OP_OPEN, BOTTOM, A, 0, 0, {}},
    {OP_NEGATE, 18, N, 1, 1, {N}},
    {OP_LIST, 0, S, 2, 2, {S, S}},
    {OP_CLOSE, 0, A, 0, 0, {}},
    {OP_MUL, 17, N, 2, 2, {N, N}},
    {OP_DIV, 17, N, 2, 2, {N, N}},
    {OP_ADD, 14, A, 2, 2, {A, A}},
    {OP_SUB, 14, N, 2, 2, {N, N}},
    {OP_MOD, 16, N, 2, 2, {N, N}},
    {OP_NE, 10, N, 2, 2, {A, A}},
    {OP_LE, 10, N, 2, 2, {A, A}},
    {OP_GE, 10, N, 2, 2, {A, A}},
    {OP_EQ, 10, N, 2, 2, {A, A}},
    {OP_LT, 10, N, 2, 2, {A, A}},
    {OP_GT, 10, N, 2, 2, {A, A}},
    {OP_AND, 7, N, 2, 2, {N, N}},
    {OP_OR, 6, N, 2, 2, {N, N}},
    {OP_CONCAT, 12, S, 2, 2, {S, S}},
    {OP_NO, 8, N, 1, 1, {N}},
    {OP_LOC, 8, N, 1, 1, {S}},
    {OP_OBJ, 8, N, 1, 1, {S}},
    {25, 30, A, 1, 10, kAll(A)},          // MIN
    {26, 30, A, 1, 10, kAll(A)},          // MAX
    {27, 30, N, 1, 2, {N, N}},            // RAND
    {28, 30, A, 3, 3, {N, A, A}},         // IIF
    {29, 30, N, 3, 4, {N, N, N, N}},      // RGB
    {30, 30, N, 1, 1, {S}},               // LEN
    {31, 30, N, 1, 1, {A}},               // ISNUM
    {32, 30, S, 1, 1, {S}},               // LCASE
    {33, 30, S, 1, 1, {S}},               // UCASE
    {34, 30, S, 1, 1, {S}},               // INPUT
    {35, 30, S, 1, 1, {S}},               // STR
    {36, 30, N, 1, 1, {A}},               // VAL
    {37, 30, N, 1, 1, {S}},               // ARRSIZE
    {38, 30, N, 1, 1, {S}},               // ISPLAY
    {39, 30, S, 1, 1, {S}},               // DESC
    {40, 30, S, 1, 1, {S}},               // TRIM
    {41, 30, S, 1, 1, {N}},               // GETOBJ
    {42, 30, N, 2, 2, {S, S}},            // STRCOMP
    {43, 30, S, 2, 3, {S, S, N}},         // STRFIND
    {44, 30, N, 2, 3, {S, S, N}},         // STRPOS
    {45, 30, S, 2, 3, {S, N, N}},         // MID
    {46, 30, N, 2, 3, {S, A, N}},         // ARRPOS
    {47, 30, N, 2, 3, {S, A, N}},         // ARRCOMP
    {48, 30, N, 2, 3, {S, S, N}},         // INSTR
    {49, 30, S, 2, 3, {S, S, S}},         // REPLACE
    {50, 30, A, 1, 10, kCall},            // FUNC
    {51, 30, A, 1, 10, kCall},            // DYNEVAL
    {52, 30, N, 0, 0, {}},                // RND
    {53, 30, N, 0, 0, {}},                // COUNTOBJ
    {54, 30, N, 0, 0, {}},                // MSECSCOUNT
    {55, 30, S, 0, 0, {}},                // ZLTVER
    {56, 30, S, 0, 0, {}},                // USER_TEXT
    {57, 30, S, 0, 0, {}},                // CURLOC
    {58, 30, S, 0, 0, {}},                // SELOBJ
    {59, 30, S, 0, 0, {}},                // SELACT
    {60, 30, S, 0, 0, {}},                // MAINTXT
    {61, 30, S, 0, 0, {}},                // STATTXT
    {62, 30, S, 0, 0, {}},                // CURACTS
    {63, 30, S, 1, 1, {S}},               // GETPLAYER
};

struct Name {
    TextView name;
    int code;
};

// The two-character comparison symbols, tried first where an operator is expected.
constexpr Name kSymbolNames[] = {
    {u"<>", OP_NE}, {u"<=", OP_LE}, {u"=<", OP_LE}, {u">=", OP_GE}, {u"=>", OP_GE},
};

// Every other name: one-character symbols, the operator words and every function name.
constexpr Name kWordNames[] = {
    {u")", OP_CLOSE}, {u"+", OP_ADD}, {u"-", OP_SUB}, {u"*", OP_MUL}, {u"/", OP_DIV},
    {u"!", OP_NE}, {u"=", OP_EQ}, {u"<", OP_LT}, {u">", OP_GT}, {u"&", OP_CONCAT},
    {u",", OP_LIST}, {u"MOD", OP_MOD}, {u"AND", OP_AND}, {u"OR", OP_OR}, {u"NO", OP_NO},
    {u"LOC", OP_LOC}, {u"OBJ", OP_OBJ},
    {u"MIN", 25}, {u"$MIN", 25}, {u"MAX", 26}, {u"$MAX", 26}, {u"RAND", 27},
    {u"IIF", 28}, {u"$IIF", 28}, {u"RGB", 29}, {u"LEN", 30}, {u"ISNUM", 31},
    {u"LCASE", 32}, {u"$LCASE", 32}, {u"UCASE", 33}, {u"$UCASE", 33},
    {u"INPUT", 34}, {u"$INPUT", 34}, {u"STR", 35}, {u"$STR", 35}, {u"VAL", 36},
    {u"ARRSIZE", 37}, {u"ISPLAY", 38}, {u"DESC", 39}, {u"$DESC", 39},
    {u"TRIM", 40}, {u"$TRIM", 40}, {u"GETOBJ", 41}, {u"$GETOBJ", 41}, {u"STRCOMP", 42},
    {u"STRFIND", 43}, {u"$STRFIND", 43}, {u"STRPOS", 44}, {u"MID", 45}, {u"$MID", 45},
    {u"ARRPOS", 46}, {u"ARRCOMP", 47}, {u"INSTR", 48}, {u"REPLACE", 49}, {u"$REPLACE", 49},
    {u"FUNC", 50}, {u"$FUNC", 50}, {u"DYNEVAL", 51}, {u"$DYNEVAL", 51}, {u"RND", 52},
    {u"COUNTOBJ", 53}, {u"MSECSCOUNT", 54}, {u"ZLTVER", 55}, {u"$ZLTVER", 55},
    {u"USER_TEXT", 56}, {u"$USER_TEXT", 56}, {u"USRTXT", 56}, {u"$USRTXT", 56},
    {u"CURLOC", 57}, {u"$CURLOC", 57}, {u"SELOBJ", 58}, {u"$SELOBJ", 58},
    {u"SELACT", 59}, {u"$SELACT", 59}, {u"MAINTXT", 60}, {u"$MAINTXT", 60},
    {u"STATTXT", 61}, {u"$STATTXT", 61}, {u"CURACTS", 62}, {u"$CURACTS", 62},
    {u"GETPLAYER", 63}, {u"$GETPLAYER", 63},
};
static_assert(std::size(kWordNames) == 82);

constexpr size_t MAX_NAME_LENGTH = 10;  // longest name in the tables ("MSECSCOUNT")

// A name table sorted by name, with the range of names that begin with each ASCII code
// unit, so that a binary search only covers the names sharing the first code unit.
template <size_t Size>
struct NameTable {
    std::array<Name, Size> names;
    std::array<uint8_t, 128> from{}, to{};
    std::array<uint8_t, 128> shortest{}, longest{};

    explicit NameTable(const Name (&unsorted)[Size]) {
        std::copy(std::begin(unsorted), std::end(unsorted), names.begin());
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.name < b.name; });
        for (size_t i = Size; i-- > 0;) {
            const char16_t first = names[i].name[0];
            const auto length = static_cast<uint8_t>(names[i].name.size());
            if (to[first] == 0) {
                to[first] = static_cast<uint8_t>(i + 1);
                shortest[first] = longest[first] = length;
            }
            from[first] = static_cast<uint8_t>(i);
            shortest[first] = std::min(shortest[first], length);
            longest[first] = std::max(longest[first], length);
        }
    }

    // The code of the name equal to `upper`, or OP_NONE.
    int find(TextView upper) const {
        if (upper.empty() || upper[0] >= 128) return OP_NONE;
        if (upper.size() < shortest[upper[0]] || upper.size() > longest[upper[0]]) return OP_NONE;
        const auto first = names.begin() + from[upper[0]], last = names.begin() + to[upper[0]];
        auto it = std::lower_bound(first, last, upper, [](const Name& n, TextView key) { return n.name < key; });
        return (it != last && it->name == upper) ? it->code : OP_NONE;
    }
};

struct Tables {
    std::array<OperationInfo, OP_COUNT> ops{};
    NameTable<std::size(kSymbolNames)> symbols{kSymbolNames};
    NameTable<std::size(kWordNames)> words{kWordNames};

    Tables() {
        for (const Row& r : kRows) {
            OperationInfo& op = ops[static_cast<size_t>(r.code)];
            op.priority = r.priority;
            op.resultKind = r.result;
            op.minArgs = r.minArgs;
            op.maxArgs = r.maxArgs;
            std::copy(r.kinds.begin(), r.kinds.end(), op.argKinds);
        }
    }
};

const Tables kTables;

inline const OperationInfo& info(int code) { return kTables.ops[static_cast<size_t>(code)]; }

// The operator that the text at `pos` starts with: a two-character symbol first, then a
// name of the second table; `length` receives its length. Only symbols and the three
// words MOD, AND, OR can be operators, so prefixes of up to three code units are tried.
int matchOperator(TextView t, size_t pos, size_t& length) {
    char16_t upper[3];
    const size_t n = std::min<size_t>(3, t.size() - pos);
    for (size_t i = 0; i < n; ++i) upper[i] = upperUnit(t[pos + i]);
    if (n >= 2) {
        const int code = kTables.symbols.find(TextView(upper, 2));
        if (code != OP_NONE) {
            length = 2;
            return code;
        }
    }
    for (size_t len = 1; len <= n; ++len) {
        const int code = kTables.words.find(TextView(upper, len));
        if (code != OP_NONE) {
            length = len;
            return code;
        }
    }
    return OP_NONE;
}

bool isOperator(int code) { return code >= OP_LIST && code <= OP_CONCAT && code != OP_NEGATE; }

// After MOD, AND and OR the next code unit must be one of these.
bool mayFollowWord(char16_t c) { return isSpace(c) || isQuote(c) || c == u'{' || c == u'('; }

bool containsSubexpression(TextView t) {
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == u'<' && t[i + 1] == u'<') return true;
    return false;
}

int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// ---- Kept forms ------------------------------------------------------------------------------

// What an expression text compiles to, kept so that the next evaluation of the same text
// need not compile it again. Which items a text compiles to depends on the text alone;
// what the compiler reads on the way (variables, substituted literals) depends on the
// moment. A form therefore keeps the items and marks the values that were read, and an
// evaluation from a form makes those reads again, in the same order and with the same
// errors and side effects, before any item runs — just as a fresh compilation would.
// Only texts that compiled without error get a form, so a syntax error is always found
// by compiling.
enum class Source : uint8_t {
    Constant,      // the value (numbers, braced texts, literals without <<)
    Variable,      // a variable read: `reference`, with its index brackets at open/close
    Substitution,  // a quoted literal with <<...>>: `value` holds it before substitution
};

struct FormItem {
    int code = OP_NONE;
    int argCount = 0;
    Source source = Source::Constant;
    Variant value;
    Text reference;
    size_t open = npos, close = npos;
    mutable NameCache variable;   // where the variable's name was found
    mutable KeptExpression index;  // what the text between the brackets compiled to
};

// One step of a number program (below): a value comes onto the stack (a constant, or the
// number read for variable item `value`), or an operator works on the top of it. A value
// followed at once by a two-operand operator is one step (BinaryConstant, BinaryRead): the
// operator works on the current value and that operand, and nothing is stacked.
struct NumberStep {
    enum Kind : uint8_t { Constant, Read, Negate, Complement, Binary, BinaryConstant, BinaryRead };
    Kind kind = Constant;
    uint8_t code = OP_NONE;  // the operator of a Binary step
    uint8_t dispatch = 0;    // the kind and the operator as one case of runSteps (caseOf)
    int32_t value = 0;       // a Constant's number; a Read's index into the read values

    // The two-operand operators are OP_MUL .. OP_OR; each has a case for each of the three
    // binary kinds after the four others.
    static constexpr uint8_t caseOf(Kind kind, int code) {
        if (kind < Binary) return kind;
        return static_cast<uint8_t>(Binary + (code - OP_MUL) * 3 + (kind - Binary));
    }
};

// The variable reads of a number program: the items whose values compiling reads, in
// text order; `plain` when none of them has index brackets. The slots where plain names
// were found are remembered all together: a name stays in its slot until every name
// leaves the table at once (gNameGeneration, variables.h), so while that count is still
// `found` every read may take its slot at once, and cannot fail.
struct NumberProgram {
    std::vector<NumberStep> steps;
    std::vector<uint32_t> reads;  // item indices
    bool plain = true;
    mutable std::vector<const Variable*> slots;  // one for each read, when `complete`
    mutable bool complete = false;
    mutable uint32_t found = 0;
};

struct CompiledForm {
    std::vector<FormItem> items;
    bool lone = false;      // a single constant, which is the value of the expression
    bool loneRead = false;  // a single variable without index brackets, read as it is
    bool numbers = false;   // numbers and number parts of variables under number operators
    // For `numbers` forms whose value stack never holds more than 30 entries, so that no
    // step can fail but a division by zero: the items as steps over 32-bit values.
    bool hasProgram = false;
    NumberProgram program;
};

// ---- Compiler ------------------------------------------------------------------------------

struct StackEntry {
    int op;
    int counter;
    bool shared;  // the opening bracket of a function: its arguments count on the function
};

class Compiler {
public:
    // With `record`, the items are also written to that form.
    Compiler(TextView text, CompiledExpression& out, CompiledForm* record)
        : t_(text), out_(out), record_(record), jc_(eng.jumpCounter) {
        stack_[0] = {OP_START, 0, false};
    }

    bool run() {
        if (compile()) return true;
        for (int i = 0; i < out_.count; ++i) out_.items[i].value = Variant{};
        out_.count = 0;
        return false;
    }

private:
    TextView t_;
    CompiledExpression& out_;
    CompiledForm* record_;
    uint32_t jc_;
    StackEntry stack_[MAX_EXPR_STACK];
    int sp_ = 0;  // index of the top entry
    size_t pos_ = 0;

    bool fail(int32_t code) {
        setError(code);
        return false;
    }
    int top() const { return stack_[sp_].op; }
    int below() const { return sp_ > 0 ? stack_[sp_ - 1].op : OP_NONE; }
    int& counterAt(int i) { return stack_[i].shared ? stack_[i - 1].counter : stack_[i].counter; }

    bool push(int op, int counter, bool shared = false) {
        if (sp_ >= MAX_EXPR_STACK - 1) return fail(ERR_STACK_OVERFLOW);
        stack_[++sp_] = {op, counter, shared};
        return true;
    }
    bool emit(int code, int argCount) {
        if (out_.count >= MAX_EXPR_ITEMS) return fail(ERR_TOO_MANY_ITEMS);
        CompiledItem& item = out_.items[out_.count++];
        item.code = code;
        item.argCount = argCount;
        if (record_) {
            record_->items.emplace_back();
            record_->items.back().code = code;
            record_->items.back().argCount = argCount;
        }
        return true;
    }
    bool emitValue(Variant&& v) {
        if (!emit(OP_VALUE, 0)) return false;
        if (record_) record_->items.back().value = v;
        out_.items[out_.count - 1].value = std::move(v);
        return true;
    }
    // Marks the value just emitted as one read from a variable.
    void recordVariable(TextView reference, size_t open, size_t close) {
        if (!record_) return;
        FormItem& item = record_->items.back();
        item.source = Source::Variable;
        item.value = Variant{};
        item.reference.assign(reference);
        item.open = open;
        item.close = close;
    }
    // Marks the value just emitted as the substitution of `literal`.
    void recordSubstitution(Text&& literal) {
        if (!record_) return;
        FormItem& item = record_->items.back();
        item.source = Source::Substitution;
        item.value = Variant::str(std::move(literal));
    }
    // Emits the top operator with its argument count and pops it.
    bool emitTop() {
        const StackEntry& e = stack_[sp_];
        if (!emit(e.op, isFunctionLike(e.op) ? e.counter + 1 : e.counter)) return false;
        --sp_;
        return true;
    }
    // A missing operand: a prefix function without its argument counts as a wrong count.
    bool missingOperand() { return fail(isFunctionLike(top()) ? ERR_ARG_COUNT : ERR_SYNTAX); }

    bool compile() {
        bool expectOperator = false;
        for (;;) {
            pos_ = skipBlanks(t_, pos_);
            if (expectOperator) {
                int code = OP_END;
                if (pos_ < t_.size()) {
                    size_t length = 0;
                    code = matchOperator(t_, pos_, length);
                    if (!isOperator(code)) return fail(ERR_UNKNOWN_ACTION);
                    pos_ += length;
                    if ((code == OP_MOD || code == OP_AND || code == OP_OR) &&
                        (pos_ >= t_.size() || !mayFollowWord(t_[pos_])))
                        return fail(ERR_SYNTAX);
                }
                const int priority = info(code).priority;
                while (info(top()).priority >= priority && info(top()).priority != BOTTOM)
                    if (!emitTop()) return false;
                if (code == OP_END) return sp_ == 0 || fail(ERR_BRACKET_NOT_FOUND);
                if (!operatorArrived(code, expectOperator)) return false;
            } else {
                if (!operand(expectOperator)) return false;
            }
        }
    }

    // Applies an operator after the stack was popped down to a bracket or the start.
    bool operatorArrived(int code, bool& expectOperator) {
        if (code == OP_LIST) {
            expectOperator = false;
            if (sp_ == 0 || !isFunctionLike(below())) return push(OP_LIST, 2);
            int& counter = counterAt(sp_);
            ++counter;
            return counter <= info(below()).maxArgs || fail(ERR_ARG_COUNT);
        }
        if (code == OP_CLOSE) {
            if (top() != OP_OPEN) return fail(ERR_BRACKET_NOT_FOUND);
            if (isFunctionLike(below())) {
                const int counter = counterAt(sp_);
                const OperationInfo& fn = info(below());
                if (counter + 1 < fn.minArgs || counter + 1 > fn.maxArgs) return fail(ERR_ARG_COUNT);
                stack_[sp_ - 1].counter = counter;
            }
            --sp_;  // the function, if any, stays until an operator pops it
            return true;
        }
        expectOperator = false;
        return push(code, info(code).minArgs);
    }

    bool operand(bool& expectOperator) {
        if (pos_ >= t_.size()) return missingOperand();
        const char16_t c = t_[pos_];
        if (isDigit(c)) return number(expectOperator);
        if (isQuote(c)) return quoted(expectOperator);
        if (c == u'{') return braced(expectOperator);
        if (c == u'+') {
            ++pos_;
            return true;
        }
        if (c == u'-') {
            ++pos_;
            return push(OP_NEGATE, 1);
        }
        if (c == u'(') {
            ++pos_;
            return push(OP_OPEN, 0);
        }
        if (c == u')') return emptyArguments(expectOperator);
        if (delimiter(c)) return missingOperand();
        return name(expectOperator);
    }

    bool number(bool& expectOperator) {
        const size_t start = pos_;
        uint32_t value = 0;
        while (pos_ < t_.size() && isDigit(t_[pos_])) value = value * 10u + static_cast<uint32_t>(t_[pos_++] - u'0');
        int32_t n = pos_ - start > 10 ? INT32_MAX : static_cast<int32_t>(value);
        if (top() == OP_NEGATE) {
            n = wrapNeg(n);
            --sp_;
        }
        expectOperator = true;
        return emitValue(Variant::num(n));
    }

    bool quoted(bool& expectOperator) {
        const char16_t q = t_[pos_];
        Text literal;
        size_t from = pos_ + 1;
        for (;;) {
            const size_t end = t_.find(q, from);
            if (end == npos) return fail(ERR_QUOTE_NOT_FOUND);
            literal.append(t_.substr(from, end - from));
            if (end + 1 < t_.size() && t_[end + 1] == q) {
                literal.push_back(q);
                from = end + 2;
                continue;
            }
            pos_ = end + 1;
            break;
        }
        expectOperator = true;
        if (containsSubexpression(literal)) {
            std::optional<Text> substituted = substituteSubexpressions(literal);
            if (!substituted || stopped(jc_)) return false;
            if (!emitValue(Variant::str(std::move(*substituted)))) return false;
            recordSubstitution(std::move(literal));
            return true;
        }
        return emitValue(Variant::str(std::move(literal)));
    }

    bool braced(bool& expectOperator) {
        const size_t end = findMatchingBracket(t_, pos_);
        if (end == npos) return fail(ERR_QUOTE_NOT_FOUND);
        Variant v = Variant::str(t_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end + 1;
        expectOperator = true;
        return emitValue(std::move(v));
    }

    // `)` where an operand is expected: only the empty argument list of a function that
    // takes none.
    bool emptyArguments(bool& expectOperator) {
        if (top() != OP_OPEN) return missingOperand();
        if (!isFunctionLike(below())) return fail(ERR_SYNTAX);
        const int fn = below();
        if (info(fn).minArgs != 0) return fail(ERR_ARG_COUNT);
        ++pos_;
        sp_ -= 2;
        expectOperator = true;
        return emit(fn, 0);
    }

    bool name(bool& expectOperator) {
        const size_t start = pos_;
        while (pos_ < t_.size() && !delimiter(t_[pos_])) ++pos_;
        size_t open = npos, close = npos;  // the index brackets, relative to the name
        if (pos_ < t_.size() && t_[pos_] == u'[') {
            const size_t match = findMatchingBracket(t_, pos_);
            if (match == npos) return fail(ERR_BRACKET_NOT_FOUND);
            open = pos_ - start;
            close = match - start;
            pos_ = match + 1;
        }
        const TextView word = t_.substr(start, pos_ - start);
        pos_ = skipBlanks(t_, pos_);

        const int code = lookupOperationName(word);
        if (!isFunctionLike(code)) {
            Reference ref;
            const bool found = open == npos ? resolveReference(word, false, ref)
                                            : resolveIndexedReference(word, open, close, false, ref);
            if (!found) return false;
            if (!emitValue(readElement(*ref.var, ref.index, word[0] == u'$'))) return false;
            recordVariable(word, open, close);
            expectOperator = true;
            return !stopped(jc_);
        }
        if (pos_ < t_.size() && t_[pos_] == u'(') {
            ++pos_;
            return push(code, 0) && push(OP_OPEN, 0, true);
        }
        const int minArgs = info(code).minArgs;
        if (minArgs == 0) {
            expectOperator = true;
            return emit(code, 0);
        }
        if (minArgs == 1) return push(code, 0);
        return fail(ERR_BRACKETS_NOT_FOUND);
    }
};

// ---- Evaluator -----------------------------------------------------------------------------

bool convertArgument(Variant& v, ValueKind kind) {
    if (kind == KIND_ANY) return true;
    if (convertVariant(v, kind)) return true;
    setError(ERR_TYPE_MISMATCH);
    return false;
}

void setNumber(Variant& v, int32_t n) {
    v.isString = false;
    v.number = n;
    v.text.clear();
}

void setTruth(Variant& v, bool truth) { setNumber(v, truth ? ZLT_TRUE : ZLT_FALSE); }

// `+`: the sum of numbers (a text that is a number counts as one when the other side is a
// number); otherwise the concatenation, a number written as decimal text.
void add(Variant& a, Variant& b, Variant& result) {
    if (!a.isString && !b.isString) {
        setNumber(result, wrapAdd(a.number, b.number));
        return;
    }
    if (a.isString != b.isString) {
        const Variant& text = a.isString ? a : b;
        const Variant& num = a.isString ? b : a;
        const NumberResult r = textToNumber(text.text);
        if (r.valid) {
            setNumber(result, wrapAdd(r.value, num.number));
            return;
        }
        Text joined = a.isString ? a.text + numberToText(b.number) : numberToText(a.number) + b.text;
        result = Variant::str(std::move(joined));
        return;
    }
    a.text += b.text;
    result = Variant::str(std::move(a.text));
}

// Runs operator `code` on a (first) and b (second, the current value) into `result`.
void runOperator(int code, Variant& a, Variant& b, Variant& result) {
    switch (code) {
    case OP_NEGATE: setNumber(result, wrapNeg(b.number)); return;
    case OP_NO: setNumber(result, ~b.number); return;
    case OP_LOC: setTruth(result, findLocation(b.text) >= 0); return;
    case OP_OBJ: setTruth(result, findObject(b.text) >= 0); return;
    case OP_LIST:
        a.text.push_back(u'|');
        a.text += b.text;
        result = Variant::str(std::move(a.text));
        return;
    case OP_CONCAT:
        a.text += b.text;
        result = Variant::str(std::move(a.text));
        return;
    case OP_MUL: setNumber(result, wrapMul(a.number, b.number)); return;
    case OP_DIV:
    case OP_MOD:
        if (b.number == 0) {
            setError(ERR_DIVISION_BY_ZERO);
            return;
        }
        // The one quotient that does not fit wraps around like every other overflow.
        if (a.number == INT32_MIN && b.number == -1)
            setNumber(result, code == OP_DIV ? INT32_MIN : 0);
        else
            setNumber(result, code == OP_DIV ? a.number / b.number : a.number % b.number);
        return;
    case OP_ADD: add(a, b, result); return;
    case OP_SUB: setNumber(result, wrapSub(a.number, b.number)); return;
    case OP_AND: setNumber(result, a.number & b.number); return;
    case OP_OR: setNumber(result, a.number | b.number); return;
    case OP_NE: setTruth(result, compareVariants(a, b) != 0); return;
    case OP_LE: setTruth(result, compareVariants(a, b) <= 0); return;
    case OP_GE: setTruth(result, compareVariants(a, b) >= 0); return;
    case OP_EQ: setTruth(result, compareVariants(a, b) == 0); return;
    case OP_LT: setTruth(result, compareVariants(a, b) < 0); return;
    case OP_GT: setTruth(result, compareVariants(a, b) > 0); return;
    default: return;
    }
}

}  // namespace

const OperationInfo& operationInfo(int code) {
    return kTables.ops[static_cast<size_t>(code >= 0 && code < OP_COUNT ? code : OP_NONE)];
}

int lookupOperationName(TextView name) {
    if (name.empty() || name.size() > MAX_NAME_LENGTH) return OP_NONE;
    char16_t upper[MAX_NAME_LENGTH];
    for (size_t i = 0; i < name.size(); ++i) upper[i] = upperUnit(name[i]);
    return kTables.words.find(TextView(upper, name.size()));
}

bool compileExpression(TextView text, CompiledExpression& out) {
    out.count = 0;
    Compiler compiler(text, out, nullptr);
    return compiler.run();
}

namespace {

// Operators whose result, for two numbers, is a number computed from the two alone.
bool numericOperator(int code) {
    return code >= OP_MUL && code <= OP_OR;
}

// Such an operator on two numbers; false after "Division by zero!".
[[gnu::always_inline]] inline bool numericResult(int code, int32_t a, int32_t b, int32_t& out) {
    switch (code) {
    case OP_MUL: out = wrapMul(a, b); return true;
    case OP_DIV:
    case OP_MOD:
        if (b == 0) {
            setError(ERR_DIVISION_BY_ZERO);
            out = 0;
            return false;
        }
        if (a == INT32_MIN && b == -1)
            out = code == OP_DIV ? INT32_MIN : 0;
        else
            out = code == OP_DIV ? a / b : a % b;
        return true;
    case OP_ADD: out = wrapAdd(a, b); return true;
    case OP_SUB: out = wrapSub(a, b); return true;
    case OP_NE: out = a != b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_LE: out = a <= b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_GE: out = a >= b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_EQ: out = a == b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_LT: out = a < b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_GT: out = a > b ? ZLT_TRUE : ZLT_FALSE; return true;
    case OP_AND: out = a & b; return true;
    case OP_OR: out = a | b; return true;
    default: return false;
    }
}

// Frees a text's buffer when it is a large one; small buffers are kept for reuse.
void releaseLarge(Text& t) {
    if (t.capacity() > 256) Text().swap(t);
}

// Moves a value into `to`. A number leaves `to`'s text buffer in place (emptied) for
// later use; a text swaps buffers, so `from` keeps an unspecified text afterwards.
inline void moveValue(Variant& to, Variant& from) {
    to.isString = from.isString;
    to.number = from.number;
    if (from.isString)
        to.text.swap(from.text);
    else
        to.text.clear();
}

// Copies a value into `to`, reusing `to`'s text buffer.
inline void copyValue(Variant& to, const Variant& from) {
    to.isString = from.isString;
    to.number = from.number;
    if (from.isString)
        to.text.assign(from.text);
    else
        to.text.clear();
}

// The items of a compiled list; each value is taken once.
struct ListItems {
    CompiledExpression& list;
    int count() const { return list.count; }
    int code(int i) const { return list.items[i].code; }
    int argCount(int i) const { return list.items[i].argCount; }
    void takeValue(int i, Variant& into) const { moveValue(into, list.items[i].value); }
};

// Runs the items of `items` (see ListItems) on `stack`; `used` receives the number of
// stack entries that were used.
template <typename Items>
Variant runItems(const Items& items, Variant* stack, int& used) {
    const uint32_t jc = eng.jumpCounter;
    int depth = 0;  // entries in use
    used = 0;
    Variant current = Variant::num(0);

    const int count = items.count();
    for (int i = 0; i < count; ++i) {
        const int code = items.code(i);
        const OperationInfo& op = info(code);
        const int n = items.argCount(i);
        if (n == 0) {
            if (depth >= MAX_EXPR_STACK) {
                setError(ERR_STACK_OVERFLOW);
                break;
            }
            moveValue(stack[depth++], current);
            used = std::max(used, depth);
            if (code == OP_VALUE) {
                items.takeValue(i, current);
            } else {
                Variant none;
                current = Variant{};
                current.isString = op.resultKind == KIND_TEXT;
                runFunction(code, &none, 0, current);
            }
        } else if (n - 1 > depth) {
            // Lists built by compileExpression always hold their operands.
            setError(ERR_STACK_OVERFLOW);
            break;
        } else if (n == 2 && !current.isString && !stack[depth - 1].isString &&
                   numericOperator(code)) {
            // Two numbers: no conversion to make and no text to build.
            if (!numericResult(code, stack[depth - 1].number, current.number, current.number)) break;
            depth -= 1;
        } else if (code < OP_FIRST_FUNCTION) {
            Variant none;
            Variant& a = n == 2 ? stack[depth - 1] : none;
            if (n == 2 && !convertArgument(a, op.argKinds[0])) break;
            if (!convertArgument(current, op.argKinds[n - 1])) break;
            Variant result;
            runOperator(code, a, current, result);
            current = std::move(result);
            depth -= n - 1;
        } else {
            Variant args[10];
            const int stacked = n - 1;
            for (int k = 0; k < stacked; ++k) args[k] = std::move(stack[depth - stacked + k]);
            args[stacked] = std::move(current);
            depth -= stacked;
            bool converted = true;
            for (int k = 0; k < n && converted; ++k) converted = convertArgument(args[k], op.argKinds[k]);
            if (!converted) {
                current = std::move(args[stacked]);
                break;
            }
            current = Variant{};
            current.isString = op.resultKind == KIND_TEXT;
            runFunction(code, args, n, current);
        }
        if (stopped(jc)) break;
    }
    return current;
}

Variant runList(CompiledExpression& expr, Variant* stack, int& used) {
    return runItems(ListItems{expr}, stack, used);
}

// What one evaluation works on: its item list and its value stack. One workspace is kept
// for each nesting level of evaluation (index expressions, subexpressions and function
// calls nest) and reused, so that an evaluation neither builds nor tears down the 130
// values of these arrays.
struct Workspace {
    CompiledExpression list;
    Variant stack[MAX_EXPR_STACK];
};
std::vector<std::unique_ptr<Workspace>> gWorkspaces;
size_t gLevel = 0;  // evaluations running now

// Hands out the workspace of the next nesting level for the duration of one evaluation
// and gives back the large texts left in it afterwards. A number evaluation counts a level
// without taking a workspace, so the level may already stand past the last one made.
class WorkspaceLease {
public:
    WorkspaceLease() {
        while (gLevel >= gWorkspaces.size()) gWorkspaces.push_back(std::make_unique<Workspace>());
        ws_ = gWorkspaces[gLevel++].get();
    }
    ~WorkspaceLease() {
        for (int i = 0; i < ws_->list.count; ++i) releaseLarge(ws_->list.items[i].value.text);
        ws_->list.count = 0;
        for (int i = 0; i < used; ++i) releaseLarge(ws_->stack[i].text);
        --gLevel;
    }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    Workspace& operator*() const { return *ws_; }
    int used = 0;  // value stack entries the run used

private:
    Workspace* ws_;
};

// ---- Kept forms: the store and evaluation from a form ---------------------------------------

// Forms by expression text. When the table is full it is emptied, but only by an
// evaluation that runs outside any other, because a running evaluation may be reading a
// form while nested ones (index expressions, subexpressions) add theirs.
constexpr size_t MAX_KEPT_TEXT = 1024;  // longer texts are compiled every time
TextKeyedTable<CompiledForm> gForms;

// The steps of a `numbers` form's items; false when running them as runItems would could
// overflow the value stack or lack an operand (such a form keeps the general path, which
// raises those errors where they happen).
bool buildNumberProgram(const std::vector<FormItem>& items, NumberProgram& program) {
    int depth = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        const FormItem& f = items[k];
        NumberStep step;
        if (f.argCount == 0) {
            if (depth >= MAX_EXPR_STACK) return false;
            ++depth;
            if (f.source == Source::Constant) {
                step.kind = NumberStep::Constant;
                step.value = f.value.number;
            } else {
                step.kind = NumberStep::Read;
                step.value = static_cast<int32_t>(program.reads.size());
                program.reads.push_back(static_cast<uint32_t>(k));
                if (f.open != npos) program.plain = false;
            }
        } else if (f.argCount - 1 > depth) {
            return false;
        } else if (f.argCount == 1) {
            step.kind = f.code == OP_NO ? NumberStep::Complement : NumberStep::Negate;
        } else {
            step.kind = NumberStep::Binary;
            step.code = static_cast<uint8_t>(f.code);
            depth -= 1;
        }
        program.steps.push_back(step);
    }
    // Each value that a two-operand operator takes at once joins that operator's step.
    std::vector<NumberStep> fused;
    for (size_t k = 0; k < program.steps.size(); ++k) {
        const NumberStep& step = program.steps[k];
        const bool operand = step.kind == NumberStep::Constant || step.kind == NumberStep::Read;
        if (operand && k + 1 < program.steps.size() && program.steps[k + 1].kind == NumberStep::Binary) {
            NumberStep both = step;
            both.kind = step.kind == NumberStep::Constant ? NumberStep::BinaryConstant : NumberStep::BinaryRead;
            both.code = program.steps[k + 1].code;
            fused.push_back(both);
            ++k;
        } else {
            fused.push_back(step);
        }
    }
    for (NumberStep& step : fused) step.dispatch = NumberStep::caseOf(step.kind, step.code);
    program.steps = std::move(fused);
    return true;
}

const CompiledForm* keepForm(TextView text, uint64_t hash, CompiledForm&& form) {
    const FormItem& first = form.items[0];
    const bool single = form.items.size() == 1 && first.code == OP_VALUE;
    form.lone = single && first.source == Source::Constant;
    form.loneRead = single && first.source == Source::Variable && first.open == npos;
    form.numbers = std::all_of(form.items.begin(), form.items.end(), [](const FormItem& f) {
        if (f.code == OP_VALUE)
            return f.source == Source::Constant ? !f.value.isString
                                                : f.source == Source::Variable && f.reference[0] != u'$';
        return numericOperator(f.code) || f.code == OP_NEGATE || f.code == OP_NO;
    });
    if (form.numbers) form.hasProgram = buildNumberProgram(form.items, form.program);
    return gForms.add(text, hash, std::move(form), gLevel <= 1);
}

// The number-part read of one variable item of a number program, as readForm reads it;
// false after an error or a jumpCounter change.
bool readNumber(const FormItem& f, uint32_t jc, int32_t& out) {
    Reference ref;
    if (f.open == npos) {
        ref.var = findVariable(f.reference, false, f.variable);
        if (!ref.var) return false;
    } else if (!resolveIndexedReference(f.reference, f.open, f.close, false, ref, &f.variable, &f.index) ||
               stopped(jc)) {
        return false;
    }
    const Variable& v = *ref.var;
    out = ref.index >= 0 && ref.index < v.count() ? v.content.elements[static_cast<size_t>(ref.index)].number : 0;
    return true;
}

// The steps of a number program over the values `value(k)` of its reads; stops with what
// was computed at a division by zero.
template <typename ReadValue>
[[gnu::always_inline]] inline int32_t runSteps(const NumberProgram& program, ReadValue value) {
    int32_t stack[MAX_EXPR_STACK];
    int depth = 0;
    int32_t current = 0;
    for (const NumberStep& step : program.steps) {
        switch (step.dispatch) {
        case NumberStep::Constant:
            stack[depth++] = current;
            current = step.value;
            break;
        case NumberStep::Read:
            stack[depth++] = current;
            current = value(step.value);
            break;
        case NumberStep::Negate: current = wrapNeg(current); break;
        case NumberStep::Complement: current = ~current; break;
// One operator's three cases, each with its own copy of numericResult for that operator.
#define ZLT_NUMBER_OPERATOR(CODE)                                                          \
        case NumberStep::caseOf(NumberStep::Binary, CODE):                                 \
            if (!numericResult(CODE, stack[depth - 1], current, current)) return current;  \
            depth -= 1;                                                                    \
            break;                                                                         \
        case NumberStep::caseOf(NumberStep::BinaryConstant, CODE):                         \
            if (!numericResult(CODE, current, step.value, current)) return current;        \
            break;                                                                         \
        case NumberStep::caseOf(NumberStep::BinaryRead, CODE):                             \
            if (!numericResult(CODE, current, value(step.value), current)) return current; \
            break;
        ZLT_NUMBER_OPERATOR(OP_MUL)
        ZLT_NUMBER_OPERATOR(OP_DIV)
        ZLT_NUMBER_OPERATOR(OP_ADD)
        ZLT_NUMBER_OPERATOR(OP_SUB)
        ZLT_NUMBER_OPERATOR(OP_MOD)
        ZLT_NUMBER_OPERATOR(OP_NE)
        ZLT_NUMBER_OPERATOR(OP_LE)
        ZLT_NUMBER_OPERATOR(OP_GE)
        ZLT_NUMBER_OPERATOR(OP_EQ)
        ZLT_NUMBER_OPERATOR(OP_LT)
        ZLT_NUMBER_OPERATOR(OP_GT)
        ZLT_NUMBER_OPERATOR(OP_AND)
        ZLT_NUMBER_OPERATOR(OP_OR)
#undef ZLT_NUMBER_OPERATOR
        static_assert(OP_OR - OP_MUL == 12, "every two-operand number operator has its cases");
        default: return current;  // not built by buildNumberProgram
        }
    }
    return current;
}

inline int32_t firstNumber(const Variable& v) {
    return v.content.elements.empty() ? 0 : v.content.elements[0].number;
}

[[gnu::noinline]] int32_t readAndRunNumberProgram(const CompiledForm& form);

// Runs a form's number program: its reads in order, then its steps. The value is what the
// general evaluation gives: 0 when a read fails, what was computed when a division by zero
// stopped it. Only for a run that starts without a pending error (the general path stops
// after the first item then).
[[gnu::always_inline]] inline int32_t runNumberProgram(const CompiledForm& form) {
    const NumberProgram& program = form.program;
    if (program.complete && program.found == gNameGeneration) {
        const Variable* const* slots = program.slots.data();
        return runSteps(program, [slots](int32_t k) { return firstNumber(*slots[k]); });
    }
    return readAndRunNumberProgram(form);
}

// runNumberProgram when the slots of its names are not all known: the reads as readForm
// makes them.
int32_t readAndRunNumberProgram(const CompiledForm& form) {
    const NumberProgram& program = form.program;
    const uint32_t jc = eng.jumpCounter;
    int32_t read[MAX_EXPR_ITEMS];
    const size_t reads = program.reads.size();
    if (program.plain) {
        // Plain names: a read fails only with an error, and reads nothing else.
        bool named = true;
        program.slots.resize(reads);
        for (size_t k = 0; k < reads; ++k) {
            const FormItem& f = form.items[program.reads[k]];
            const Variable* v = findVariable(f.reference, false, f.variable);
            if (!v) return 0;
            read[k] = firstNumber(*v);
            program.slots[k] = v;
            named = named && !v->isFree();  // a free slot may go to another name later
        }
        if (stopped(jc)) return 0;
        program.complete = named;
        program.found = gNameGeneration;
    } else {
        struct Level {  // index expressions run inside: counts as a running evaluation
            Level() { ++gLevel; }
            ~Level() { --gLevel; }
        } level;
        for (size_t k = 0; k < reads; ++k)
            if (!readNumber(form.items[program.reads[k]], jc, read[k])) return 0;
    }
    return runSteps(program, [&read](int32_t k) { return read[k]; });
}

// Evaluates a form of numbers alone (`numbers` above) as the general evaluation would, on
// plain 32-bit values: its reads in order, then its items on a stack of 30, where every
// operator, given numbers, gives a number.
Variant evaluateNumbers(const CompiledForm& form) {
    if (form.hasProgram && !failed()) return Variant::num(runNumberProgram(form));
    struct Level {  // counts as a running evaluation (see keepForm)
        Level() { ++gLevel; }
        ~Level() { --gLevel; }
    } level;
    const uint32_t jc = eng.jumpCounter;
    const size_t count = form.items.size();
    int32_t read[MAX_EXPR_ITEMS];
    for (size_t k = 0; k < count; ++k) {
        const FormItem& f = form.items[k];
        if (f.code != OP_VALUE || f.source != Source::Variable) continue;
        Reference ref;
        if (f.open == npos)
            ref.var = findVariable(f.reference, false, f.variable);
        const bool found = f.open == npos ? ref.var != nullptr
                                          : resolveIndexedReference(f.reference, f.open, f.close, false, ref,
                                                                    &f.variable, &f.index);
        if (!found || stopped(jc)) return Variant::num(0);
        const Variable& v = *ref.var;
        read[k] = ref.index >= 0 && ref.index < v.count() ? v.content.elements[static_cast<size_t>(ref.index)].number : 0;
    }
    int32_t stack[MAX_EXPR_STACK];
    int depth = 0;
    int32_t current = 0;
    for (size_t k = 0; k < count; ++k) {
        const FormItem& f = form.items[k];
        const int n = f.argCount;
        if (n == 0) {
            if (depth >= MAX_EXPR_STACK) {
                setError(ERR_STACK_OVERFLOW);
                break;
            }
            stack[depth++] = current;
            current = f.source == Source::Constant ? f.value.number : read[k];
        } else if (n - 1 > depth) {
            setError(ERR_STACK_OVERFLOW);
            break;
        } else if (n == 1) {
            current = f.code == OP_NO ? ~current : wrapNeg(current);
        } else if (!numericResult(f.code, stack[depth - 1], current, current)) {
            break;
        } else {
            depth -= 1;
        }
        if (stopped(jc)) break;
    }
    return Variant::num(current);
}

// Makes the reads that compiling a form's text would make, in order, and leaves their
// values in the matching items of `out` (the other items are left as they are); false
// (and `out` emptied) when one of them fails or control moves away, as compiling would
// have stopped there.
bool readForm(const CompiledForm& form, CompiledExpression& out) {
    const uint32_t jc = eng.jumpCounter;
    out.count = 0;
    auto abandon = [&out] {
        for (int i = 0; i < out.count; ++i) out.items[i].value = Variant{};
        out.count = 0;
        return false;
    };
    for (const FormItem& f : form.items) {
        CompiledItem& item = out.items[out.count++];
        switch (f.source) {
        case Source::Constant:
            break;
        case Source::Variable: {
            Reference ref;
            if (f.open == npos)
                ref.var = findVariable(f.reference, false, f.variable);
            const bool found = f.open == npos ? ref.var != nullptr
                                              : resolveIndexedReference(f.reference, f.open, f.close, false,
                                                                        ref, &f.variable, &f.index);
            if (!found) return abandon();
            item.value = readElement(*ref.var, ref.index, f.reference[0] == u'$');
            if (stopped(jc)) return abandon();
            break;
        }
        case Source::Substitution: {
            std::optional<Text> substituted = substituteSubexpressions(f.value.text);
            if (!substituted || stopped(jc)) return abandon();
            item.value = Variant::str(std::move(*substituted));
            break;
        }
        }
    }
    return true;
}

// The items of a form whose reads readForm left in `reads`: constants come from the form.
struct FormItems {
    const CompiledForm& form;
    CompiledExpression& reads;
    int count() const { return static_cast<int>(form.items.size()); }
    int code(int i) const { return form.items[static_cast<size_t>(i)].code; }
    int argCount(int i) const { return form.items[static_cast<size_t>(i)].argCount; }
    void takeValue(int i, Variant& into) const {
        const FormItem& f = form.items[static_cast<size_t>(i)];
        if (f.source == Source::Constant)
            copyValue(into, f.value);
        else
            moveValue(into, reads.items[i].value);
    }
};

}  // namespace

namespace {

// Remembers `form` (an entry of gForms) in `kept`.
void keep(KeptExpression& kept, const CompiledForm& form) {
    kept.form = &form;
    kept.generation = gForms.generation();
    kept.numberConstant = form.lone && !form.items[0].value.isString;
    kept.number = kept.numberConstant ? form.items[0].value.number : 0;
}

}  // namespace

bool keptTextAppend(TextView text, KeptExpression& kept, TextView& name, TextView& suffix) {
    const CompiledForm* form = nullptr;
    if (kept.form && kept.generation == gForms.generation()) {
        form = static_cast<const CompiledForm*>(kept.form);
    } else if (text.size() <= MAX_KEPT_TEXT) {
        form = gForms.find(text, gForms.hashOf(text));
        if (form) keep(kept, *form);
    }
    if (!form || form->items.size() != 3) return false;
    const FormItem& read = form->items[0];
    const FormItem& constant = form->items[1];
    const FormItem& join = form->items[2];
    const bool pattern = read.code == OP_VALUE && read.source == Source::Variable && read.open == npos &&
                         !read.reference.empty() && read.reference[0] == u'$' &&
                         constant.code == OP_VALUE && constant.source == Source::Constant &&
                         constant.value.isString && (join.code == OP_ADD || join.code == OP_CONCAT) &&
                         join.argCount == 2;
    if (!pattern) return false;
    name = read.reference;
    suffix = constant.value.text;
    return true;
}

Variant runCompiled(CompiledExpression& expr) {
    Variant stack[MAX_EXPR_STACK];
    int used = 0;
    return runList(expr, stack, used);
}

namespace {

Variant evaluate(TextView text, KeptExpression* kept) {
    DepthGuard guard;
    if (!guard.ok()) return Variant::num(0);
    const bool keepable = text.size() <= MAX_KEPT_TEXT;
    const CompiledForm* form = nullptr;
    uint64_t hash = 0;
    if (kept && kept->form && kept->generation == gForms.generation()) {
        form = static_cast<const CompiledForm*>(kept->form);
    } else if (keepable) {
        hash = gForms.hashOf(text);
        form = gForms.find(text, hash);
        if (kept && form) keep(*kept, *form);
    }
    if (form && form->lone) return form->items[0].value;
    if (form && form->loneRead) {
        const FormItem& read = form->items[0];
        const Variable* v = findVariable(read.reference, false, read.variable);
        return v ? readElement(*v, 0, read.reference[0] == u'$') : Variant::num(0);
    }
    if (form && form->numbers) return evaluateNumbers(*form);
    WorkspaceLease lease;
    Workspace& ws = *lease;
    if (form) {
        if (!readForm(*form, ws.list)) return Variant::num(0);
        return runItems(FormItems{*form, ws.list}, ws.stack, lease.used);
    }
    if (keepable) {
        CompiledForm recorded;
        ws.list.count = 0;
        if (!Compiler(text, ws.list, &recorded).run()) return Variant::num(0);
        const CompiledForm* added = keepForm(text, hash, std::move(recorded));
        if (kept && added) keep(*kept, *added);
    } else if (!compileExpression(text, ws.list)) {
        return Variant::num(0);
    }
    return runList(ws.list, ws.stack, lease.used);
}

}  // namespace

Variant evaluateExpression(TextView text) { return evaluate(text, nullptr); }

bool evaluateNumberProgram(KeptExpression& kept, int32_t& out) {
    if (!kept.form || kept.generation != gForms.generation() || failed()) return false;
    const CompiledForm& form = *static_cast<const CompiledForm*>(kept.form);
    if (!form.hasProgram) return false;
    const DepthGuard guard;  // as evaluate takes it
    out = guard.ok() ? runNumberProgram(form) : 0;
    return true;
}

Variant evaluateExpression(TextView text, KeptExpression& kept) { return evaluate(text, &kept); }

}  // namespace zlt
