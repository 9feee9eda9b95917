// Assignment (=, +=, -=, *=, /=, several targets at once) and LOCAL, with the frame
// operations that give variables their saved content back when a block or call ends.
//
// Invariants: the right side of an assignment is evaluated before any reference is
// touched. A frame entry holds the complete content a variable had when LOCAL saved it;
// each name is saved at most once per frame. eng.frames is innermost last.
#include "assign.h"

#include <climits>

#include "errors.h"
#include "expr.h"
#include "flow.h"
#include "text.h"
#include "textcache.h"
#include "variables.h"

namespace zlt {

namespace {

int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Stores `n` in the element, as decimal text for a text reference.
void storeNumber(const Reference& ref, bool textRef, int32_t n) {
    writeElement(*ref.var, ref.index, textRef ? Variant::str(numberToText(n)) : Variant::num(n));
}

// `+=`: texts join (a number added to a numeric text sums), numbers add.
void addTo(const Reference& ref, bool textRef, const Variant& value) {
    if (textRef && value.isString) {  // the element's text followed by the value's
        appendElementText(*ref.var, ref.index, value.text);
        return;
    }
    Variant current = readElement(*ref.var, ref.index, textRef);
    if (textRef) {
        const NumberResult r = textToNumber(current.text);
        if (r.valid)
            current.text = numberToText(wrapAdd(r.value, value.number));
        else
            current.text += numberToText(value.number);
        writeElement(*ref.var, ref.index, std::move(current));
        return;
    }
    Variant v = value;
    if (!convertVariant(v, KIND_NUMBER)) {
        setError(ERR_TYPE_MISMATCH);
        return;
    }
    storeNumber(ref, false, wrapAdd(current.number, v.number));
}

// `-=`, `*=`, `/=`: both sides must be numbers.
void arithmetic(const Reference& ref, bool textRef, const Variant& value, char16_t op) {
    Variant v = value;
    if (!convertVariant(v, KIND_NUMBER)) {
        setError(ERR_TYPE_MISMATCH);
        return;
    }
    Variant current = readElement(*ref.var, ref.index, textRef);
    if (!convertVariant(current, KIND_NUMBER)) {
        setError(ERR_TYPE_MISMATCH);
        return;
    }
    const int32_t a = current.number, b = v.number;
    int32_t r = 0;
    if (op == u'-') {
        r = wrapSub(a, b);
    } else if (op == u'*') {
        r = wrapMul(a, b);
    } else {
        if (b == 0) {
            setError(ERR_DIVISION_BY_ZERO);
            return;
        }
        r = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;  // the one quotient that wraps
    }
    storeNumber(ref, textRef, r);
}

// The saved entry for `upperName` in a frame, or null.
LocalEntry* findEntry(LocalFrame& frame, TextView upperName) {
    for (LocalEntry& e : frame)
        if (e.name == upperName) return &e;
    return nullptr;
}

// The name LOCAL declares from one piece of its list, upper-cased.
Text localName(TextView piece, bool hasValue) {
    piece = piece.substr(skipSpaces(piece, 0));
    if (!piece.empty() && piece[0] == u'$') piece.remove_prefix(1);
    const size_t open = piece.find(u'[');
    if (hasValue && open != npos)
        piece = piece.substr(0, open);
    else
        piece = trimView(piece);
    return upperCopy(piece);
}

// Saves one variable in the innermost frame and leaves it empty; false after an error.
bool saveLocal(LocalFrame& frame, Text name) {
    if (findEntry(frame, name)) return true;
    Variable* v = findVariable(name, false);
    if (!v) return false;
    frame.push_back(LocalEntry{std::move(name), std::move(v->content)});
    v->content = VarContent{};
    return true;
}

// Puts a saved content back into its variable; false when the name cannot be found.
bool putBack(LocalEntry& entry) {
    Variable* v = findVariable(entry.name, true);
    if (!v) return false;
    v->content = std::move(entry.content);
    entry.content = VarContent{};
    return true;
}

// The assignment itself, once the reference is resolved for writing.
void assignResolved(const Reference& ref, bool textRef, Variant&& value, char16_t op) {
    if (op == u'=' && !textRef && !value.isString && ref.index >= 0 && ref.index < ref.var->count()) {
        ref.var->content.elements[static_cast<size_t>(ref.index)].number = value.number;  // as writeElement
        return;
    }
    switch (op) {
    case u'=': {
        if (!convertVariant(value, textRef ? KIND_TEXT : KIND_NUMBER)) {
            setError(ERR_TYPE_MISMATCH);
            return;
        }
        writeElement(*ref.var, ref.index, std::move(value));
        return;
    }
    case u'+': addTo(ref, textRef, value); return;
    default: arithmetic(ref, textRef, value, op); return;
    }
}

// ---- Kept assignment statements -------------------------------------------------------------

// What an assignment statement text parses to: where its value starts, its operator and its
// references, split and trimmed as assignMany splits them. It follows from the text alone,
// so it is kept with the statement (StatementRef::kept) and by text (textcache.h, for
// dynamic code that prepares the same text again); the value and the variables are worked
// out anew at every run.
struct AssignTarget {
    Text reference;
    bool plain = false;               // no index brackets: the name alone
    size_t open = npos, close = npos;  // else the first `[` and its `]` (npos: none)
    NameCache slot;                    // where the name was found
    KeptExpression index;              // what the text between the brackets compiled to
};

struct AssignmentForm {
    size_t valueStart = 0;
    KeptExpression value;  // what the value's text compiled to
    char16_t op = u'=';
    bool several = false;  // more than one reference
    bool numberTarget = false;  // «name = value»: one plain reference without '$'
    std::vector<AssignTarget> targets;
};

// Every run holds its form through a shared pointer (the statement's kept form, or one of
// its own), so the table may be emptied whenever it is full, even by a nested run.
TextKeyedTable<std::shared_ptr<AssignmentForm>> gAssignments;
constexpr size_t MAX_KEPT_STATEMENT = 1024;

void addTarget(AssignmentForm& form, TextView reference) {
    AssignTarget& t = form.targets.emplace_back();
    t.reference.assign(reference);
    t.open = reference.find(u'[');
    t.plain = t.open == npos;
    if (!t.plain) t.close = findMatchingBracket(reference, t.open);
}

// Parses an assignment statement; false (and error 110) without a top-level "=".
bool parseAssignment(TextView text, AssignmentForm& form) {
    const size_t eq = findTopLevel(text, u"=");
    if (eq == npos) {
        setError(ERR_EQUALS_NOT_FOUND);
        return false;
    }
    form.valueStart = eq + 1;
    size_t listEnd = eq;
    if (eq > 0) {
        const char16_t before = text[eq - 1];
        if (before == u'+' || before == u'-' || before == u'/' || before == u'*') {
            form.op = before;
            listEnd = eq - 1;
        }
    }
    const TextView list = trimView(text.substr(0, listEnd));
    if (findTopLevel(list, u",") == npos) {
        addTarget(form, trimView(list));
        const AssignTarget& t = form.targets[0];
        form.numberTarget = form.op == u'=' && t.plain && (t.reference.empty() || t.reference[0] != u'$');
        return true;
    }
    form.several = true;
    size_t from = 0;
    for (;;) {
        const size_t comma = findTopLevel(list, u",", false, from);
        const bool last = comma == npos;
        addTarget(form, trimView(list.substr(from, last ? npos : comma - from)));
        if (last) return true;
        from = comma + 1;
    }
}

// The form of an assignment statement text, from the table or parsed (and then kept in
// the table); null after error 110.
std::shared_ptr<AssignmentForm> formOf(TextView text) {
    return keptOrMade(gAssignments, text, MAX_KEPT_STATEMENT,
                      [&](AssignmentForm& form) { return parseAssignment(text, form); });
}

// «name = value» whose value is worked out from numbers alone: the number is stored as
// assignResolved stores it; false, with nothing done, when the value is not of that sort.
bool assignNumber(AssignmentForm& form, uint32_t jc) {
    int32_t n = 0;
    if (!evaluateNumberForm(form.value, n)) return false;
    if (stopped(jc)) return true;
    AssignTarget& target = form.targets[0];
    Variable* v = findVariable(target.reference, true, target.slot);
    if (!v) return true;
    if (v->count() > 0)
        v->content.elements[0].number = n;  // as writeElement
    else
        writeElement(*v, 0, Variant::num(n));
    return true;
}

// assignVariable for a kept reference.
void assignTarget(AssignTarget& target, Variant&& value, char16_t op) {
    const TextView reference = target.reference;
    Reference ref;
    if (target.plain) {
        ref.var = findVariable(reference, true, target.slot);
        if (!ref.var) return;
    } else if (target.close == npos) {
        setError(ERR_BRACKET_NOT_FOUND);  // as resolveReference reports it
        return;
    } else if (!resolveIndexedReference(reference, target.open, target.close, true, ref, &target.slot,
                                        &target.index)) {
        return;
    }
    assignResolved(ref, !reference.empty() && reference[0] == u'$', std::move(value), op);
}

// assignMany over kept references.
void assignTargets(AssignmentForm& form, Variant&& value) {
    if (!form.several) {
        assignTarget(form.targets[0], std::move(value), form.op);
        return;
    }
    const uint32_t jc = eng.jumpCounter;
    TextView rest = value.isString ? TextView(value.text) : TextView();
    for (size_t k = 0; k < form.targets.size(); ++k) {
        const bool last = k + 1 == form.targets.size();
        AssignTarget& target = form.targets[k];
        if (!value.isString) {
            assignTarget(target, Variant(value), form.op);
        } else {
            const size_t bar = last ? npos : rest.find(u'|');
            if (bar == npos) {
                assignTarget(target, Variant::str(rest), form.op);
            } else {
                assignTarget(target, Variant::str(rest.substr(0, bar)), form.op);
                rest.remove_prefix(bar + 1);
            }
        }
        if (last || stopped(jc)) return;
    }
}

// «$s = $s + 'ab'» (or with &): the value is the variable's own text with a constant after
// it, stored back into the same variable. Evaluating that value reads the variable and
// does nothing else, so appending the constant in place has the very same effect without
// copying the text twice; true when the statement was run this way.
bool appendInPlace(AssignmentForm& form, TextView valueText) {
    if (form.op != u'=' || form.several) return false;
    AssignTarget& target = form.targets[0];
    if (!target.plain || target.reference.empty() || target.reference[0] != u'$') return false;
    TextView name, suffix;
    if (!keptTextAppend(valueText, form.value, name, suffix) || !equalsIgnoreCase(name, target.reference))
        return false;
    // As the evaluation would: one level of nesting, then the read, then the store.
    const DepthGuard depth;
    if (!depth.ok()) return true;
    if (!findVariable(name, false, target.slot)) return true;
    Variable* v = findVariable(target.reference, true, target.slot);
    if (v) appendElementText(*v, 0, suffix);
    return true;
}

}  // namespace

void assignVariable(TextView reference, const Variant& value, char16_t op) {
    Reference ref;
    if (!resolveReference(reference, true, ref)) return;
    assignResolved(ref, !reference.empty() && reference[0] == u'$', Variant(value), op);
}

void assignMany(TextView list, const Variant& value, char16_t op) {
    const uint32_t jc = eng.jumpCounter;
    const size_t firstComma = findTopLevel(list, u",");
    if (firstComma == npos) {
        assignVariable(trimView(list), value, op);
        return;
    }
    // Several references: a text value is handed out piece by piece at its `|` signs; the
    // last reference, or one that finds no further `|`, gets the whole remainder.
    TextView rest = value.isString ? TextView(value.text) : TextView();
    size_t from = 0;
    for (;;) {
        const size_t comma = findTopLevel(list, u",", false, from);
        const bool last = comma == npos;
        const TextView reference = trimView(list.substr(from, last ? npos : comma - from));
        if (!value.isString) {
            assignVariable(reference, value, op);
        } else {
            const size_t bar = last ? npos : rest.find(u'|');
            if (bar == npos) {
                assignVariable(reference, Variant::str(rest), op);
            } else {
                assignVariable(reference, Variant::str(rest.substr(0, bar)), op);
                rest.remove_prefix(bar + 1);
            }
        }
        if (last || stopped(jc)) return;
        from = comma + 1;
    }
}

namespace {

// Any assignment with its form: the value evaluated, then handed to the references.
[[gnu::noinline]] void assignEvaluated(AssignmentForm& form, TextView text, uint32_t jc) {
    const TextView valueText = text.substr(form.valueStart);
    if (appendInPlace(form, valueText)) return;
    Variant value = evaluateExpression(valueText, form.value);
    if (stopped(jc)) return;
    assignTargets(form, std::move(value));
}

}  // namespace

void runAssignment(TextView text, KeptForm& kept) {
    const uint32_t jc = eng.jumpCounter;
    if (!kept) {
        kept = formOf(text);
        if (!kept) return;
    }
    AssignmentForm& form = *static_cast<AssignmentForm*>(kept.get());
    if (form.numberTarget && assignNumber(form, jc)) return;
    assignEvaluated(form, text, jc);
}

void runAssignment(TextView text) {
    KeptForm kept;
    runAssignment(text, kept);
}

void declareLocal(TextView text) {
    const uint32_t jc = eng.jumpCounter;
    size_t pos = skipSpaces(text, 0);
    if (pos >= text.size()) {
        setError(ERR_SYNTAX);
        return;
    }
    const size_t eq = findTopLevel(text, u"=");
    const bool hasValue = eq != npos;
    const TextView names = hasValue ? text.substr(0, eq) : text;

    if (eng.frames.empty()) eng.frames.emplace_back();  // code always runs with a frame
    LocalFrame& frame = eng.frames.back();
    for (;;) {
        const size_t comma = findTopLevel(names, u",", false, pos);
        const TextView piece = names.substr(pos, comma == npos ? npos : comma - pos);
        if (!saveLocal(frame, localName(piece, hasValue))) return;
        if (comma == npos) break;
        pos = skipSpaces(names, comma + 1);
        if (pos >= names.size()) {
            setError(ERR_SYNTAX);
            return;
        }
    }
    if (!hasValue) return;
    const Variant value = evaluateExpression(text.substr(eq + 1));
    if (stopped(jc)) return;
    assignMany(trimView(names), value, u'=');
}

void restoreFrame(LocalFrame& frame) {
    for (LocalEntry& entry : frame)
        if (!putBack(entry)) break;  // the table is full: the rest is dropped
    frame.clear();
}

void discardFrame(LocalFrame& frame) {
    frame.clear();
}

void restoreAllFrames() {
    for (auto frame = eng.frames.rbegin(); frame != eng.frames.rend(); ++frame) {
        for (auto entry = frame->rbegin(); entry != frame->rend(); ++entry) putBack(*entry);
        frame->clear();
    }
}

SwappedLocals swapOutLocals() {
    SwappedLocals side;
    for (auto frame = eng.frames.rbegin(); frame != eng.frames.rend(); ++frame) {
        for (auto entry = frame->rbegin(); entry != frame->rend(); ++entry) {
            Variable* v = findVariable(entry->name, true);
            if (!v) {
                // Keeps the side list in step with the entries; the entry keeps its content.
                side.contents.emplace_back();
                continue;
            }
            side.contents.push_back(std::move(v->content));
            v->content = std::move(entry->content);
            entry->content = VarContent{};
        }
    }
    return side;
}

// The exact inverse of swapOutLocals: the same entries in the opposite order (outermost
// frame first, first entry first), so a variable saved in several frames ends up with its
// innermost local content again.
void swapInLocals(SwappedLocals& side) {
    size_t i = side.contents.size();
    for (LocalFrame& frame : eng.frames) {
        for (LocalEntry& entry : frame) {
            if (i == 0) {
                side.contents.clear();
                return;
            }
            --i;
            Variable* v = findVariable(entry.name, true);
            if (!v) {
                side.contents.clear();
                return;
            }
            entry.content = std::move(v->content);
            v->content = std::move(side.contents[i]);
        }
    }
    side.contents.clear();
}

}  // namespace zlt
