// The built-in functions of the expression language (operation codes 25 .. 63), one routine
// per function in a table indexed by code.
//
// Arguments arrive converted to the kinds the operation table declares and belong to the
// evaluator's stack, which drops them after the call; the routines may therefore change or
// move from them (MIN and MAX convert them in place on purpose). The result may be the same
// object as the last argument, so every routine reads all it needs before it writes the
// result. Every routine sets the result's kind as well as its value.
#include "functions.h"

#include <algorithm>

#include "errors.h"
#include "expr.h"
#include "flow.h"
#include "gamefile.h"
#include "host.h"
#include "patterns.h"
#include "subex.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

using Handler = void (*)(Variant* args, int count, Variant& result);

void setNumber(Variant& r, int32_t n) {
    r.isString = false;
    r.number = n;
    r.text.clear();
}

void setText(Variant& r, Text&& t) {
    r.isString = true;
    r.text = std::move(t);
}

void setText(Variant& r, const OptText& t) {
    if (t) setText(r, Text(*t));
    else setText(r, Text());
}

// The result becomes `arg` (moved, not copied; `arg` may be the result itself).
void takeValue(Variant& r, Variant& arg) {
    if (&r != &arg) r = std::move(arg);
}

// The result becomes the text of `arg`.
void takeText(Variant& r, Variant& arg) {
    if (&r != &arg) r.text = std::move(arg.text);
    r.isString = true;
}

TextView viewOf(const OptText& t) { return t ? TextView(*t) : TextView(); }

bool startsWithDollar(TextView name) { return !name.empty() && name[0] == u'$'; }

// ---- MIN, MAX -------------------------------------------------------------------------------

// The smallest (or largest) element of the array named by args[0]: texts for a '$' name,
// ignoring absent and empty ones; numbers otherwise. Scanned from the last element to the
// first, replacing only on a strict improvement.
void arrayExtreme(Variant* args, Variant& result, bool wantMax) {
    convertVariant(args[0], KIND_TEXT);
    const TextView name = trimView(args[0].text);
    const bool texts = startsWithDollar(name);
    const Variable* v = findVariable(name, false);
    if (!v) {
        if (texts) setText(result, Text());
        else setNumber(result, 0);
        return;
    }
    const std::vector<Element>& els = v->content.elements;
    if (texts) {
        const Text* best = nullptr;
        for (size_t i = els.size(); i-- > 0;) {
            const OptText& t = els[i].text;
            if (!t || t->empty()) continue;
            if (!best) { best = &*t; continue; }
            const int c = compareTexts(*t, *best);
            if (wantMax ? c > 0 : c < 0) best = &*t;
        }
        setText(result, best ? Text(*best) : Text());
        return;
    }
    int32_t best = 0;
    for (size_t i = els.size(); i-- > 0;) {
        const int32_t n = els[i].number;
        if (i + 1 == els.size() || (wantMax ? n > best : n < best)) best = n;
    }
    setNumber(result, best);
}

// Two or more arguments: the first strictly smallest (largest) in compareVariants order, in
// the form the comparisons left it.
void extreme(Variant* args, int count, Variant& result, bool wantMax) {
    if (count == 1) {
        arrayExtreme(args, result, wantMax);
        return;
    }
    int best = 0;
    for (int i = 1; i < count; ++i) {
        const int c = compareVariants(args[i], args[best]);
        if (wantMax ? c > 0 : c < 0) best = i;
    }
    takeValue(result, args[best]);
}

void fnMin(Variant* args, int count, Variant& result) { extreme(args, count, result, false); }
void fnMax(Variant* args, int count, Variant& result) { extreme(args, count, result, true); }

// ---- Numbers ----------------------------------------------------------------------------------

// lo + r mod (hi - lo + 1). When the bounds are so far apart that the span does not fit in a
// positive 32-bit number (it can reach 2^32), one 31-bit draw would only reach the lower
// part of the range; two draws are then combined into a 62-bit value so that every number
// between the bounds can come out, and the arithmetic is done in 64 bits.
void fnRand(Variant* args, int count, Variant& result) {
    const int32_t a = args[0].number;
    const int32_t b = count >= 2 ? args[1].number : 1;
    const int64_t lo = std::min(a, b);
    const int64_t hi = std::max(a, b);
    const int64_t span = hi - lo + 1;
    uint64_t r = static_cast<uint64_t>(nextRandom());
    if (span > INT32_MAX) r = (r << 31) | static_cast<uint64_t>(nextRandom());
    setNumber(result, static_cast<int32_t>(lo + static_cast<int64_t>(r % static_cast<uint64_t>(span))));
}

void fnRnd(Variant*, int, Variant& result) { setNumber(result, nextRandom() % 1000 + 1); }

void fnIif(Variant* args, int, Variant& result) {
    takeValue(result, args[0].number != 0 ? args[1] : args[2]);
}

void fnRgb(Variant* args, int count, Variant& result) {
    auto component = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    const uint32_t alpha = count >= 4 ? component(args[3].number) : 255u;
    const uint32_t v = component(args[0].number) | component(args[1].number) << 8 |
                       component(args[2].number) << 16 | alpha << 24;
    setNumber(result, static_cast<int32_t>(v));
}

void fnLen(Variant* args, int, Variant& result) {
    setNumber(result, static_cast<int32_t>(args[0].text.size()));
}

void fnIsNum(Variant* args, int, Variant& result) {
    const bool yes = !args[0].isString || isNumberText(args[0].text);
    setNumber(result, yes ? ZLT_TRUE : ZLT_FALSE);
}

void fnVal(Variant* args, int, Variant& result) {
    int32_t n = args[0].number;
    if (args[0].isString) {
        const NumberResult r = textToNumber(args[0].text);
        n = r.valid ? r.value : 0;
    }
    setNumber(result, n);
}

// ---- Texts --------------------------------------------------------------------------------------

void fnLCase(Variant* args, int, Variant& result) {
    lowerText(args[0].text);
    takeText(result, args[0]);
}

void fnUCase(Variant* args, int, Variant& result) {
    upperText(args[0].text);
    takeText(result, args[0]);
}

void fnStr(Variant* args, int, Variant& result) { takeText(result, args[0]); }

void fnTrim(Variant* args, int, Variant& result) {
    // Trimmed in place (the same cut as trimSpaces): spaces and tabs at both ends.
    Text& s = args[0].text;
    size_t end = s.size();
    while (end > 0 && isSpace(s[end - 1])) --end;
    s.resize(end);
    s.erase(0, skipSpaces(s, 0));
    takeText(result, args[0]);
}

// MID(s, start[, length]): from max(start - 1, 0) to the end, cut to length when given.
void fnMid(Variant* args, int count, Variant& result) {
    Text& s = args[0].text;
    const int64_t begin = std::max<int64_t>(static_cast<int64_t>(args[1].number) - 1, 0);
    if (begin >= static_cast<int64_t>(s.size())) {
        s.clear();
    } else {
        size_t n = s.size() - static_cast<size_t>(begin);
        if (count >= 3) n = args[2].number < 0 ? 0 : std::min(n, static_cast<size_t>(args[2].number));
        s.erase(0, static_cast<size_t>(begin));
        s.resize(n);
    }
    takeText(result, args[0]);
}

// INSTR(s, search[, start]): 1-based position of search in s from max(start - 1, 0) on, 0
// when not found; an empty search text is found at the start position.
void fnInStr(Variant* args, int count, Variant& result) {
    const Text& s = args[0].text;
    const Text& search = args[1].text;
    const int64_t begin = count >= 3 ? std::max<int64_t>(static_cast<int64_t>(args[2].number) - 1, 0) : 0;
    int32_t pos = 0;
    if (begin < static_cast<int64_t>(s.size())) {
        const size_t from = static_cast<size_t>(begin);
        const size_t at = search.empty() ? from : findText(s, search, from);
        if (at != npos) pos = static_cast<int32_t>(at) + 1;
    }
    setNumber(result, pos);
}

void fnReplace(Variant* args, int count, Variant& result) {
    if (args[1].text.empty()) {
        takeText(result, args[0]);
        return;
    }
    Text out = replaceAll(args[0].text, args[1].text, count >= 3 ? TextView(args[2].text) : TextView());
    setText(result, std::move(out));
}

// ---- Patterns -------------------------------------------------------------------------------------

void fnStrComp(Variant* args, int, Variant& result) {
    CompiledPattern* c = compilePattern(args[1].text);
    const bool yes = c && matchWhole(c, args[0].text);
    setNumber(result, yes ? ZLT_TRUE : ZLT_FALSE);
}

void fnStrFind(Variant* args, int count, Variant& result) {
    CompiledPattern* c = compilePattern(args[1].text);
    Text found = c ? findGroupText(c, args[0].text, count >= 3 ? args[2].number : 0) : Text();
    setText(result, std::move(found));
}

void fnStrPos(Variant* args, int count, Variant& result) {
    CompiledPattern* c = compilePattern(args[1].text);
    const int32_t pos = c ? findGroupPosition(c, args[0].text, count >= 3 ? args[2].number : 0) : 0;
    setNumber(result, pos);
}

// ARRPOS / ARRCOMP: the first index from `start` to the element count inclusive (the index
// past the end reads as 0 and an absent text) whose element equals the value, or matches
// the pattern as a whole; -1 when none does or the search cannot be made.
int32_t arraySearch(Variant* args, int count, bool usePattern) {
    const TextView name = trimView(args[0].text);
    const bool texts = usePattern || startsWithDollar(name);
    const Variable* v = findVariable(name, false);
    if (!v) return -1;
    Variant& value = args[1];
    CompiledPattern* pattern = nullptr;
    if (!texts) {
        if (!convertVariant(value, KIND_NUMBER)) {
            setError(ERR_TYPE_MISMATCH);
            return -1;
        }
    } else {
        convertVariant(value, KIND_TEXT);
        if (usePattern) {
            pattern = compilePattern(value.text);
            if (!pattern) return -1;
        }
    }
    const std::vector<Element>& els = v->content.elements;
    const int32_t n = v->count();
    const int32_t start = count >= 3 ? std::clamp(args[2].number, 0, n) : 0;
    for (int32_t i = start; i <= n; ++i) {
        bool hit;
        if (!texts) {
            hit = (i < n ? els[i].number : 0) == value.number;
        } else {
            const TextView t = i < n ? viewOf(els[i].text) : TextView();
            hit = pattern ? matchWhole(pattern, t) : t == TextView(value.text);
        }
        if (hit) return i;
    }
    return -1;
}

void fnArrPos(Variant* args, int count, Variant& result) {
    setNumber(result, arraySearch(args, count, false));
}

void fnArrComp(Variant* args, int count, Variant& result) {
    setNumber(result, arraySearch(args, count, true));
}

void fnArrSize(Variant* args, int, Variant& result) {
    const Variable* v = findVariable(trimView(args[0].text), false);
    setNumber(result, v ? v->count() : 0);
}

// ---- Game world -------------------------------------------------------------------------------------

void fnDesc(Variant* args, int, Variant& result) {
    const int32_t index = findLocation(args[0].text);
    if (index < 0) {
        setError(ERR_LOCATION_NOT_FOUND);
        setText(result, Text());
        return;
    }
    // A copy: code run by a subexpression (a FUNC call) may free included locations.
    const Text description = eng.locations[static_cast<size_t>(index)].description;
    std::optional<Text> expanded = substituteSubexpressions(description);
    setText(result, expanded ? std::move(*expanded) : Text());
}

void fnGetObj(Variant* args, int, Variant& result) {
    const int32_t n = args[0].number;
    const bool inside = n >= 1 && n <= static_cast<int32_t>(eng.objects.size());
    setText(result, inside ? Text(eng.objects[static_cast<size_t>(n - 1)].name) : Text());
}

void fnCountObj(Variant*, int, Variant& result) {
    setNumber(result, static_cast<int32_t>(eng.objects.size()));
}

void fnCurLoc(Variant*, int, Variant& result) {
    const int32_t i = eng.currentLocation;
    const bool valid = i >= 0 && i < static_cast<int32_t>(eng.locations.size());
    setText(result, valid ? Text(eng.locations[static_cast<size_t>(i)].name) : Text());
}

void fnSelObj(Variant*, int, Variant& result) {
    const int32_t i = eng.selectedObject;
    const bool valid = i >= 0 && i < static_cast<int32_t>(eng.objects.size());
    setText(result, valid ? Text(eng.objects[static_cast<size_t>(i)].name) : Text());
}

void fnSelAct(Variant*, int, Variant& result) {
    const int32_t i = eng.selectedAction;
    const bool valid = i >= 0 && i < static_cast<int32_t>(eng.actions.size());
    setText(result, valid ? Text(eng.actions[static_cast<size_t>(i)].description) : Text());
}

void fnCurActs(Variant*, int, Variant& result) { setText(result, actionsToCode()); }
void fnMainTxt(Variant*, int, Variant& result) { setText(result, eng.mainText); }
void fnStatTxt(Variant*, int, Variant& result) { setText(result, eng.statText); }
void fnUserText(Variant*, int, Variant& result) { setText(result, eng.inputText); }
void fnZltVer(Variant*, int, Variant& result) { setText(result, Text(ZLT_ENGINE_VERSION)); }

// FUNC and DYNEVAL: the value RESULT holds when the called code is done.
void fnFunc(Variant* args, int count, Variant& result) {
    Variant out = Variant::str(Text());
    callLocation(args[0].text, args + 1, count - 1, &out);
    takeValue(result, out);
}

void fnDynEval(Variant* args, int count, Variant& result) {
    Variant out = Variant::str(Text());
    runDynamicCode(args[0].text, args + 1, count - 1, &out);
    takeValue(result, out);
}

// ---- Host -------------------------------------------------------------------------------------------

void fnInput(Variant* args, int, Variant& result) {
    setText(result, callHostText(ZLT_CB_INPUT_BOX, args[0].text));
}

void fnGetPlayer(Variant* args, int, Variant& result) {
    setText(result, callHostText(ZLT_CB_VERSION, args[0].text));
}

void fnIsPlay(Variant* args, int, Variant& result) {
    bool playing = false;
    if (hasContent(args[0].text)) {
        const Text path = eng.gameDirectory + args[0].text;
        playing = callHost(ZLT_CB_IS_PLAYING, {.text = path.c_str()}) != 0;
    }
    setNumber(result, playing ? ZLT_TRUE : ZLT_FALSE);
}

// Adds the host's elapsed milliseconds to the play time, in the engine's 32-bit arithmetic;
// a negative total starts again from 0.
void fnMSecsCount(Variant*, int, Variant& result) {
    const int32_t elapsed = callHost(ZLT_CB_GET_MS_COUNT, ZLTCallArgs{});
    int32_t total = static_cast<int32_t>(static_cast<uint32_t>(eng.playTime) + static_cast<uint32_t>(elapsed));
    if (total < 0) total = 0;
    eng.playTime = total;
    setNumber(result, total);
}

// Indexed by code - OP_FIRST_FUNCTION.
constexpr Handler kHandlers[] = {
    fnMin,       // 25 MIN
    fnMax,       // 26 MAX
    fnRand,      // 27 RAND
    fnIif,       // 28 IIF
    fnRgb,       // 29 RGB
    fnLen,       // 30 LEN
    fnIsNum,     // 31 ISNUM
    fnLCase,     // 32 LCASE
    fnUCase,     // 33 UCASE
    fnInput,     // 34 INPUT
    fnStr,       // 35 STR
    fnVal,       // 36 VAL
    fnArrSize,   // 37 ARRSIZE
    fnIsPlay,    // 38 ISPLAY
    fnDesc,      // 39 DESC
    fnTrim,      // 40 TRIM
    fnGetObj,    // 41 GETOBJ
    fnStrComp,   // 42 STRCOMP
    fnStrFind,   // 43 STRFIND
    fnStrPos,    // 44 STRPOS
    fnMid,       // 45 MID
    fnArrPos,    // 46 ARRPOS
    fnArrComp,   // 47 ARRCOMP
    fnInStr,     // 48 INSTR
    fnReplace,   // 49 REPLACE
    fnFunc,      // 50 FUNC
    fnDynEval,   // 51 DYNEVAL
    fnRnd,       // 52 RND
    fnCountObj,  // 53 COUNTOBJ
    fnMSecsCount,// 54 MSECSCOUNT
    fnZltVer,    // 55 ZLTVER
    fnUserText,  // 56 USER_TEXT, USRTXT
    fnCurLoc,    // 57 CURLOC
    fnSelObj,    // 58 SELOBJ
    fnSelAct,    // 59 SELACT
    fnMainTxt,   // 60 MAINTXT
    fnStatTxt,   // 61 STATTXT
    fnCurActs,   // 62 CURACTS
    fnGetPlayer, // 63 GETPLAYER
};
static_assert(std::size(kHandlers) == OP_COUNT - OP_FIRST_FUNCTION);

}  // namespace

void runFunction(int code, Variant* args, int count, Variant& result) {
    const int i = code - OP_FIRST_FUNCTION;
    if (i < 0 || i >= static_cast<int>(std::size(kHandlers))) return;
    kHandlers[i](args, count, result);
}

}  // namespace zlt
