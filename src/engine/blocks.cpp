// Running prepared code line by line.
//
// Invariants: every nested block runs inside a local frame of its own that is restored
// when the block ends normally and discarded after an error or a change of jumpCounter;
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
    ArgArray args;
    int count = 0;
    if (!parseStatementArgs(argumentText(line, index), line.statements[index].code, args, count))
        return false;
    value = args[0].number != 0;
    return true;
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

// ---- FOR loops --------------------------------------------------------------------------

class ForLoop {
public:
    // Parses the header (the text between FOR and its ':'), stores the start value and
    // sets the variable's earlier content aside. False after an error or a jumpCounter
    // change.
    bool start(TextView header) {
        const size_t eq = findTopLevel(header, u"=");
        if (eq == npos) return fail(ERR_EQUALS_NOT_FOUND);
        name_ = trimSpaces(header.substr(0, eq));
        if (name_.find(u'[') != npos) return fail(ERR_BAD_VARIABLE_NAME);
        isText_ = !name_.empty() && name_[0] == u'$';

        const Text upper = upperCopy(header);
        const size_t to = findIn(upper, u"TO", eq + 1, upper.size());
        if (to == npos) return fail(ERR_TO_NOT_FOUND);
        const size_t step = findIn(upper, u"STEP", to + 2, upper.size());
        const size_t endStop = step == npos ? header.size() : step;
        endText_ = header.substr(to + 2, endStop - (to + 2));
        hasStep_ = step != npos;
        if (hasStep_) stepText_ = header.substr(step + 4);

        int32_t first = 0;
        if (!evaluateNumber(header.substr(eq + 1, to - (eq + 1)), first)) return false;
        Variable* v = findVariable(name_, true, slot_);
        if (v == nullptr) return false;
        saved_ = std::move(v->content);
        v->content.clear();
        store(*v, first);
        return true;
    }

    // Evaluates the end value (and the step) afresh; `more` tells whether the loop runs
    // again. False after an error or a jumpCounter change.
    bool check(bool& more) {
        if (hasStep_ && !evaluateNumber(stepText_, stepKept_, step_)) return false;
        int32_t last = 0;
        if (!evaluateNumber(endText_, endKept_, last)) return false;
        int32_t value = 0;
        if (!readValue(value)) return false;
        more = step_ < 0 ? value >= last : value <= last;
        return true;
    }

    bool increment() {
        int32_t value = 0;
        if (!readValue(value)) return false;
        value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step_));
        Variable* v = findVariable(name_, true, slot_);
        if (v == nullptr) return false;
        store(*v, value);
        return true;
    }

    // Gives the variable back the content it had before the loop.
    void restore() {
        Variable* v = findVariable(name_, true, slot_);
        if (v != nullptr) {
            emptyVariable(*v);
            v->content = std::move(saved_);
        }
        saved_.clear();
    }

private:
    static bool fail(int32_t error) {
        setError(error);
        return false;
    }

    static size_t findIn(TextView t, TextView word, size_t from, size_t to) {
        const size_t p = findTopLevel(t.substr(from, to - from), word, true);
        return p == npos ? npos : from + p;
    }

    static bool evaluateNumber(TextView text, int32_t& out) {
        KeptExpression once;
        return evaluateNumber(text, once, out);
    }

    static bool evaluateNumber(TextView text, KeptExpression& kept, int32_t& out) {
        if (keptNumber(kept, out)) {
            // What evaluating the constant does: one level of nesting, and its value.
            const DepthGuard depth;
            return depth.ok();
        }
        const uint32_t jc = eng.jumpCounter;
        Variant v = evaluateExpression(text, kept);
        if (stopped(jc)) return false;
        if (!convertVariant(v, KIND_NUMBER)) return fail(ERR_TYPE_MISMATCH);
        out = v.number;
        return true;
    }

    bool readValue(int32_t& out) {
        Variable* v = findVariable(name_, false, slot_);
        if (v == nullptr) return false;
        if (!isText_) {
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
        if (!isText_ && v.count() > 0) {
            v.content.elements[0].number = value;  // as writeElement stores it
            return;
        }
        writeElement(v, 0, isText_ ? Variant::str(numberToText(value)) : Variant::num(value));
    }

    Text name_;
    NameCache slot_;  // where name_ was found
    bool isText_ = false;
    TextView endText_, stepText_;
    KeptExpression endKept_, stepKept_;  // the two are evaluated at every check
    bool hasStep_ = false;
    int32_t step_ = 1;
    VarContent saved_;
};

// The loop itself, shared by both forms: `body` runs one pass and returns the exit flag,
// `beforeIncrement` runs between a pass and the increment.
template <typename Body, typename BeforeIncrement>
int runForLoop(TextView header, const Text& jumpTarget, Body body, BeforeIncrement beforeIncrement) {
    const uint32_t jc = eng.jumpCounter;
    ForLoop loop;
    if (!loop.start(header)) return 0;
    bool more = false;
    if (!loop.check(more)) return 0;
    while (more) {
        if (stopped(jc) || !spendStep()) return 0;
        const int result = body();
        if (stopped(jc)) return 0;
        if (result != 0 || !jumpTarget.empty()) break;
        beforeIncrement();
        if (!loop.increment() || !loop.check(more)) return 0;
    }
    loop.restore();
    return 0;
}

int runMultiLineFor(const PreparedCode& code, int head, int end, int lineOffset, Text& jumpTarget) {
    const PreparedLine& line = code.lines[head];
    return runForLoop(
        argumentText(line, 0), jumpTarget,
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
            if (!parseStatementArgs(argumentText(line, 0), ST_ACT, args, count)) return 0;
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
    const DepthGuard depth;
    if (!depth.ok()) return 0;
    const uint32_t jc = eng.jumpCounter;
    const size_t frame = pushFrame();
    const int result = runStatements(line, from, to, jumpTarget);
    const bool normal = !stopped(jc);
    popFrame(frame, normal);
    return normal ? result : 0;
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
        argumentText(line, index), jumpTarget,
        [&] { return runStatementsInFrame(line, index + 1, count, jumpTarget); }, [] {});
}

int stExit(Variant*, int, Text&, int) { return 1; }

int stJump(Variant* args, int, Text& jumpTarget, int) {
    jumpTarget = trimSpaces(args[0].text);
    upperText(jumpTarget);
    return 0;
}

}  // namespace zlt
