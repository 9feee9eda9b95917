// Running prepared code line by line.
//
// Invariants: every nested block runs inside a local frame of its own that is restored
// when the block ends normally and discarded after an error or a change of jumpCounter
// (statements of a line without LOCAL run without one: it would stay empty);
// a FOR loop holds the content its variable had before the loop and gives it back when the
// loop ends normally (it is dropped otherwise). The jump target is one text shared by all
// nested runs of a code unit; the outermost run owns it and reports a label that no
// enclosing range holds.
#include "blocks.h"

#include "assign.h"
#include "budget.h"
#include "errors.h"
#include "expr.h"
#include "flow.h"
#include "statements.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

int firstCode(const PreparedLine& line) { return line.statements[0].code; }
int statementCount(const PreparedLine& line) { return static_cast<int>(line.statements.size()); }

// A line that opens a block with its own END (ELSEIF heads belong to the enclosing IF).
bool opensNestedBlock(const PreparedLine& line) {
    const int c = firstCode(line);
    return line.opensBlock && (c == ST_ACT || c == ST_FOR || c == ST_IF);
}

bool endsWithColon(const PreparedLine& line, int index) {
    const size_t end = static_cast<size_t>(line.statements[index].endPos);
    return end < line.text.size() && line.text[end] == u':';
}

TextView argumentText(const PreparedLine& line, int index) {
    const StatementRef& st = line.statements[index];
    if (st.argsPos >= st.endPos) return {};
    return TextView(line.text).substr(st.argsPos, st.endPos - st.argsPos);
}

// The END line of the block whose head (or branch line) is line `head`; -1 after error 112.
int findBlockEnd(const PreparedCode& code, int head, int to) {
    int depth = 1;
    for (int k = head + 1; k < to; ++k) {
        const PreparedLine& line = code.lines[k];
        if (opensNestedBlock(line)) {
            ++depth;
        } else if (firstCode(line) == ST_END) {
            if (depth == 1) return k;
            --depth;
        }
    }
    setError(ERR_END_NOT_FOUND);
    return -1;
}

// The next ELSE / ELSEIF line of the block at this level within from .. end-1, or end.
int findNextBranch(const PreparedCode& code, int from, int end) {
    int depth = 1;
    for (int k = from; k < end; ++k) {
        const PreparedLine& line = code.lines[k];
        const int c = firstCode(line);
        if (opensNestedBlock(line)) {
            ++depth;
        } else if (c == ST_ELSE || c == ST_ELSEIF) {
            if (depth == 1) return k;
        } else if (c == ST_END) {
            if (depth == 1) return end;
            --depth;
        }
    }
    return end;
}

int findLabel(const PreparedCode& code, int from, int to, const Text& label) {
    for (int k = from; k < to; ++k)
        if (code.lines[k].label && *code.lines[k].label == label) return k;
    return -1;
}

// The condition of IF / ELSEIF statement `index`; false after an error or a jumpCounter
// change (nothing may run then).
bool evaluateCondition(const PreparedLine& line, int index, bool& value) {
    const StatementRef& st = line.statements[index];
    return parseCondition(argumentText(line, index), st.code, st.kept, value);
}

// Pushes an empty local frame onto the running frame stack; `pop` restores it after a
// normal end and discards it otherwise. Code that replaced the frame stack meanwhile (a
// new game or a loaded state frees every frame) leaves nothing to pop.
size_t pushFrame() {
    eng.frames.emplace_back();
    return eng.frames.size() - 1;
}

void popFrame(size_t index, bool restore) {
    if (eng.frames.size() <= index) return;
    if (eng.frames.size() == index + 1 && eng.frames[index].empty()) {
        eng.frames.pop_back();  // nothing was declared LOCAL: nothing to give back
        return;
    }
    LocalFrame frame = std::move(eng.frames[index]);
    eng.frames.resize(index);
    if (restore)
        restoreFrame(frame);
    else
        discardFrame(frame);
}

// runStatementsInFrame, built into the loops that run a line's statements pass after pass.
[[gnu::always_inline]] inline int runInFrame(const PreparedLine& line, int from, int to, Text& jumpTarget) {
    const DepthGuard depth;
    if (!depth.ok()) return 0;
    const uint32_t jc = eng.jumpCounter;
    if (!line.mayDeclareLocal) {
        // Its frame would stay empty whatever runs (called and dynamic code declare their
        // locals in frames of their own), and an empty frame gives nothing back.
        const int result = runStatements(line, from, to, jumpTarget);
        return stopped(jc) ? 0 : result;
    }
    const size_t frame = pushFrame();
    const int result = runStatements(line, from, to, jumpTarget);
    const bool normal = !stopped(jc);
    popFrame(frame, normal);
    return normal ? result : 0;
}

// ---- FOR loops --------------------------------------------------------------------------

// What a FOR header (the text between FOR and its ':') parses to, kept with the FOR
// statement (StatementRef::kept): the variable and where the start, end and step texts lie
// in the header, with what each of them compiled to. A header that does not parse is not
// kept, so every run meets its error again.
struct ForHeader {
    Text name;
    NameCache slot;  // where name was found
    bool isText = false;
    size_t startFrom = 0, startLength = 0;
    size_t endFrom = 0, endLength = 0;
    bool hasStep = false;
    size_t stepFrom = 0;
    KeptExpression start, end, step;
};

bool fail(int32_t error) {
    setError(error);
    return false;
}

size_t findIn(TextView t, TextView word, size_t from, size_t to) {
    const size_t p = findTopLevel(t.substr(from, to - from), word, true);
    return p == npos ? npos : from + p;
}

// Parses a header; false after error 110, 114 or 126.
bool parseForHeader(TextView header, ForHeader& h) {
    const size_t eq = findTopLevel(header, u"=");
    if (eq == npos) return fail(ERR_EQUALS_NOT_FOUND);
    h.name = trimSpaces(header.substr(0, eq));
    if (h.name.find(u'[') != npos) return fail(ERR_BAD_VARIABLE_NAME);
    h.isText = !h.name.empty() && h.name[0] == u'$';

    const Text upper = upperCopy(header);
    const size_t to = findIn(upper, u"TO", eq + 1, upper.size());
    if (to == npos) return fail(ERR_TO_NOT_FOUND);
    const size_t step = findIn(upper, u"STEP", to + 2, upper.size());
    const size_t endStop = step == npos ? header.size() : step;
    h.startFrom = eq + 1;
    h.startLength = to - (eq + 1);
    h.endFrom = to + 2;
    h.endLength = endStop - (to + 2);
    h.hasStep = step != npos;
    if (h.hasStep) h.stepFrom = step + 4;
    return true;
}

// The kept header of FOR statement `st` whose header text is `header`; null after an error.
ForHeader* keptHeader(const StatementRef& st, TextView header) {
    if (st.kept) return static_cast<ForHeader*>(st.kept.get());
    auto parsed = std::make_shared<ForHeader>();
    if (!parseForHeader(header, *parsed)) return nullptr;
    st.kept = parsed;
    return parsed.get();
}

// The value of the expression text `length` units long at `from` in `header` as a number
// (npos: to the end); false after an error or a jumpCounter change.
bool evaluateNumberText(TextView header, size_t from, size_t length, KeptExpression& kept, int32_t& out) {
    const uint32_t jc = eng.jumpCounter;
    Variant v = evaluateExpression(header.substr(from, length), kept);
    if (stopped(jc)) return false;
    if (!convertVariant(v, KIND_NUMBER)) return fail(ERR_TYPE_MISMATCH);
    out = v.number;
    return true;
}

inline bool evaluateNumber(TextView header, size_t from, size_t length, KeptExpression& kept, int32_t& out) {
    const uint32_t jc = eng.jumpCounter;
    if (evaluateNumberForm(kept, out)) return !stopped(jc);
    return evaluateNumberText(header, from, length, kept, out);
}

// One run of a loop over a kept header: the step and the content the variable had before.
class ForLoop {
public:
    ForLoop(ForHeader& h, TextView header) : h_(h), header_(header) {}

    // Stores the start value and sets the variable's earlier content aside. False after an
    // error or a jumpCounter change.
    bool start() {
        int32_t first = 0;
        if (!evaluateNumber(header_, h_.startFrom, h_.startLength, h_.start, first)) return false;
        Variable* v = findVariable(h_.name, true, h_.slot);
        if (v == nullptr) return false;
        saved_ = std::move(v->content);
        v->content.clear();
        store(*v, first);
        return true;
    }

    // Evaluates the end value (and the step) afresh; `more` tells whether the loop runs
    // again. False after an error or a jumpCounter change.
    bool check(bool& more) {
        if (!constantBounds_ && !evaluateBounds()) return false;
        int32_t value = 0;
        if (!readValue(value)) return false;
        more = step_ < 0 ? value >= last_ : value <= last_;
        return true;
    }

    // The increment and the check after it; false after an error or a jumpCounter change.
    [[gnu::always_inline]] bool advance(bool& more) {
        int32_t value = 0;
        if (!readValue(value)) return false;
        value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step_));
        Variable* v = findVariable(h_.name, true, h_.slot);
        if (v == nullptr) return false;
        store(*v, value);
        if (!constantBounds_) return check(more);
        // Nothing runs between the store and the check's read, which would give this value
        // (unless the store failed: then the loop stops).
        more = step_ < 0 ? value >= last_ : value <= last_;
        return !failed();
    }

    // Gives the variable back the content it had before the loop.
    void restore() {
        Variable* v = findVariable(h_.name, true, h_.slot);
        if (v != nullptr) {
            emptyVariable(*v);
            v->content = std::move(saved_);
        }
        saved_.clear();
    }

private:
    // The step (with STEP) and the end value; false after an error or a jumpCounter change.
    [[gnu::noinline]] bool evaluateBounds() {
        if (h_.hasStep && !evaluateNumber(header_, h_.stepFrom, npos, h_.step, step_)) return false;
        if (!evaluateNumber(header_, h_.endFrom, h_.endLength, h_.end, last_)) return false;
        // Number constants give the same at every check, which runs at the same nesting
        // level each time (so that its guard passes again): they need no evaluation.
        constantBounds_ = h_.end.numberConstant && (!h_.hasStep || h_.step.numberConstant);
        return true;
    }

    bool readValue(int32_t& out) {
        Variable* v = findVariable(h_.name, false, h_.slot);
        if (v == nullptr) return false;
        if (!h_.isText) {
            out = v->count() > 0 ? v->content.elements[0].number : 0;
            return true;
        }
        const Variant t = readElement(*v, 0, true);
        const NumberResult n = textToNumber(t.text);
        if (!n.valid) return fail(ERR_TYPE_MISMATCH);
        out = n.value;
        return true;
    }

    void store(Variable& v, int32_t value) {
        if (!h_.isText && v.count() > 0) {
            v.content.elements[0].number = value;  // as writeElement stores it
            return;
        }
        writeElement(v, 0, h_.isText ? Variant::str(numberToText(value)) : Variant::num(value));
    }

    ForHeader& h_;  // kept with the statement, which the running code holds
    TextView header_;
    int32_t step_ = 1;
    int32_t last_ = 0;             // the end value
    bool constantBounds_ = false;  // the end and the step are number constants
    VarContent saved_;
};

// The loop itself, shared by both forms: `body` runs one pass and returns the exit flag,
// `beforeIncrement` runs between a pass and the increment.
template <typename Body, typename BeforeIncrement>
int runForLoop(const StatementRef& st, TextView header, const Text& jumpTarget, Body body,
               BeforeIncrement beforeIncrement) {
    const uint32_t jc = eng.jumpCounter;
    ForHeader* kept = keptHeader(st, header);
    if (kept == nullptr) return 0;
    ForLoop loop(*kept, header);
    if (!loop.start()) return 0;
    bool more = false;
    if (!loop.check(more)) return 0;
    while (more) {
        if (stopped(jc) || !spendStep()) return 0;
        const int result = body();
        if (stopped(jc)) return 0;
        if (result != 0 || !jumpTarget.empty()) break;
        beforeIncrement();
        if (!loop.advance(more)) return 0;
    }
    loop.restore();
    return 0;
}

int runMultiLineFor(const PreparedCode& code, int head, int end, int lineOffset, Text& jumpTarget) {
    const PreparedLine& line = code.lines[head];
    return runForLoop(
        line.statements[0], argumentText(line, 0), jumpTarget,
        [&] { return runBlock(code, head + 1, end, lineOffset, &jumpTarget); },
        [&] {
            if (lineOffset > 0) eng.runLine = line.lineNumber + lineOffset;
        });
}

// ---- Block heads and branch lines ---------------------------------------------------------

// Line `i` opens a block (ACT, FOR, IF or ELSEIF alone with its ':'). `next` receives the
// line to continue at.
int runBlockHead(const PreparedCode& code, int i, int to, int lineOffset, Text& jumpTarget,
                 int& next) {
    const PreparedLine& line = code.lines[i];
    const int end = findBlockEnd(code, i, to);
    if (end < 0) return 0;
    switch (firstCode(line)) {
        case ST_ACT: {
            ArgArray args;
            int count = 0;
            if (!parseStatementArgs(argumentText(line, 0), ST_ACT, args, count, line.statements[0].kept))
                return 0;
            addAction(args.data(), count, &code, i + 1, end, lineOffset > 0);
            next = end;
            return 0;
        }
        case ST_FOR:
            next = end;
            return runMultiLineFor(code, i, end, lineOffset, jumpTarget);
        default: {  // IF, ELSEIF
            bool condition = false;
            if (!evaluateCondition(line, 0, condition)) return 0;
            const int branch = findNextBranch(code, i + 1, end);
            if (!condition) {
                next = branch;
                return 0;
            }
            next = end;
            return runBlock(code, i + 1, branch, lineOffset, &jumpTarget);
        }
    }
}

// Line `i` begins with ELSE or ELSEIF without opening a block of its own.
int runBranchLine(const PreparedCode& code, int i, int to, int lineOffset, Text& jumpTarget,
                  int& next) {
    const PreparedLine& line = code.lines[i];
    const int count = statementCount(line);
    if (firstCode(line) == ST_ELSEIF) {
        if (!endsWithColon(line, 0)) {
            setError(ERR_COLON_NOT_FOUND);
            return 0;
        }
        const int end = findBlockEnd(code, i, to);
        if (end < 0) return 0;
        bool condition = false;
        if (!evaluateCondition(line, 0, condition)) return 0;
        if (!condition) {
            next = findNextBranch(code, i + 1, end);
            return 0;
        }
        next = end;
        return runStatementsInFrame(line, 1, count, jumpTarget);
    }
    const int end = findBlockEnd(code, i, to);
    if (end < 0) return 0;
    next = end;
    if (count > 1) return runStatementsInFrame(line, 1, count, jumpTarget);
    return runBlock(code, i + 1, findNextBranch(code, i + 1, end), lineOffset, &jumpTarget);
}

}  // namespace

int runLines(const PreparedCode& code, int from, int to, int lineOffset, Text* jumpTarget) {
    Text ownTarget;
    const bool owner = jumpTarget == nullptr;
    Text& target = owner ? ownTarget : *jumpTarget;
    const uint32_t jc = eng.jumpCounter;
    if (to > code.count()) to = code.count();
    int i = from;
    while (i < to) {
        const PreparedLine& line = code.lines[i];
        if (lineOffset > 0) eng.runLine = line.lineNumber + lineOffset;
        int next = i + 1;
        int result;
        const int first = firstCode(line);
        if (line.opensBlock)
            result = runBlockHead(code, i, to, lineOffset, target, next);
        else if (first == ST_ELSE || first == ST_ELSEIF)
            result = runBranchLine(code, i, to, lineOffset, target, next);
        else
            result = runStatements(line, 0, statementCount(line), target);
        if (result != 0) return result;
        if (stopped(jc)) return 0;
        i = next;
        if (!target.empty()) {
            const int found = findLabel(code, from, to, target);
            if (found < 0) {
                if (owner) setError(ERR_LABEL_NOT_FOUND);
                return 0;
            }
            i = found;
            target.clear();
        }
    }
    return 0;
}

int runBlock(const PreparedCode& code, int from, int to, int lineOffset, Text* jumpTarget) {
    const DepthGuard depth;
    if (!depth.ok()) return 0;
    const uint32_t jc = eng.jumpCounter;
    const size_t frame = pushFrame();
    const int result = runLines(code, from, to, lineOffset, jumpTarget);
    const bool normal = !stopped(jc);
    popFrame(frame, normal);
    return normal ? result : 0;
}

int runStatementsInFrame(const PreparedLine& line, int from, int to, Text& jumpTarget) {
    return runInFrame(line, from, to, jumpTarget);
}

int runSingleLineIf(const PreparedLine& line, int index, Text& jumpTarget) {
    if (!endsWithColon(line, index)) {
        setError(ERR_COLON_NOT_FOUND);
        return 0;
    }
    const int count = statementCount(line);
    int elseAt = -1;
    int depth = 1;
    for (int k = index + 1; k < count && elseAt < 0; ++k) {
        const int c = line.statements[k].code;
        if (c == ST_IF)
            ++depth;
        else if (c == ST_ELSE && --depth == 0)
            elseAt = k;
    }
    const bool nothingToRun = elseAt >= 0 ? (elseAt == index + 1 || elseAt == count - 1)
                                          : index == count - 1;
    if (nothingToRun) {
        setError(ERR_CODE_NOT_FOUND);
        return 0;
    }
    bool condition = false;
    if (!evaluateCondition(line, index, condition)) return 0;
    if (condition) return runStatementsInFrame(line, index + 1, elseAt >= 0 ? elseAt : count, jumpTarget);
    if (elseAt >= 0) return runStatementsInFrame(line, elseAt + 1, count, jumpTarget);
    return 0;
}

int runSingleLineFor(const PreparedLine& line, int index, Text& jumpTarget) {
    if (!endsWithColon(line, index)) {
        setError(ERR_COLON_NOT_FOUND);
        return 0;
    }
    const int count = statementCount(line);
    return runForLoop(
        line.statements[index], argumentText(line, index), jumpTarget,
        [&] { return runInFrame(line, index + 1, count, jumpTarget); }, [] {});
}

int stExit(Variant*, int, Text&, int) { return 1; }

int stJump(Variant* args, int, Text& jumpTarget, int) {
    jumpTarget = trimSpaces(args[0].text);
    upperText(jumpTarget);
    return 0;
}

}  // namespace zlt
