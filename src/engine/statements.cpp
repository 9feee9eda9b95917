// The statement table and the dispatch of one prepared line's statements.
//
// The table is built at compile time: one StatementInfo per statement code (codes 0, 1 and
// 2 have empty rows), and the keywords in three sorted levels. A keyword that begins with
// another keyword sits on a lower level, so the longer one is tried first; within a level
// no keyword is a prefix of another, so a binary search finds at most one candidate.
// Running a statement only parses its arguments: the split and the keyword were resolved
// when the code was prepared, and what the arguments split into is kept with the statement
// after its first run.
#include "statements.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "assign.h"
#include "blocks.h"
#include "budget.h"
#include "errors.h"
#include "expr.h"
#include "flow.h"
#include "gamefile.h"
#include "host.h"
#include "textcache.h"
#include "variables.h"
#include "world.h"

namespace zlt {

namespace {

int stPrint(Variant* args, int count, Text& jumpTarget, int extra);
int stClear(Variant* args, int count, Text& jumpTarget, int extra);

// ---- Statement table --------------------------------------------------------------------

constexpr ValueKind kindOf(char c) {
    return c == 'T' ? KIND_TEXT : c == 'N' ? KIND_NUMBER : KIND_ANY;
}

using StatementTable = std::array<StatementInfo, ST_COUNT>;

// kinds: one letter per argument position, T text, N number, A any.
constexpr void setRow(StatementTable& table, int code, int minArgs, int maxArgs,
                      const char* kinds, int extra, StatementHandler handler) {
    StatementInfo& row = table[code];
    row.minArgs = minArgs;
    row.maxArgs = maxArgs;
    for (int i = 0; kinds[i] != 0 && i < MAX_STATEMENT_ARGS; ++i) row.argKinds[i] = kindOf(kinds[i]);
    row.extra = extra;
    row.handler = handler;
}

constexpr StatementTable buildStatementTable() {
    StatementTable t{};
    const char* callKinds = "TAAAAAAAAA";
    setRow(t, ST_ACT, 1, 2, "TT", 0, nullptr);
    setRow(t, ST_FOR, 0, 0, "", 0, nullptr);
    setRow(t, ST_LOCAL, 0, 0, "", 0, nullptr);
    setRow(t, ST_IF, 1, 1, "N", 0, nullptr);
    setRow(t, ST_ELSEIF, 1, 1, "N", 0, nullptr);
    setRow(t, ST_ELSE, 0, 0, "", 0, nullptr);
    setRow(t, ST_END, 0, 0, "", 0, nullptr);
    setRow(t, ST_ADDOBJ, 1, 3, "TTN", 0, stAddObj);
    setRow(t, ST_CLA, 0, 0, "", 3, stClear);
    setRow(t, ST_CLEAR, 0, 0, "", 0, stClear);
    setRow(t, ST_CLOSEALL, 0, 0, "", 1, stClose);
    setRow(t, ST_CLOSE, 0, 1, "T", 0, stClose);
    setRow(t, ST_CLS, 0, 0, "", 4, stClear);
    setRow(t, ST_CMDCLEAR, 0, 0, "", 2, stClear);
    setRow(t, ST_COPYARR, 2, 4, "TTNN", 0, stCopyArr);
    setRow(t, ST_DELACT, 1, 1, "T", 0, stDelAct);
    setRow(t, ST_DELOBJ, 1, 1, "T", 0, stDelObj);
    setRow(t, ST_DYNAMIC, 1, 10, callKinds, 0, stDynamic);
    setRow(t, ST_EXEC, 1, 1, "T", 0, stExec);
    setRow(t, ST_EXIT, 0, 0, "", 0, stExit);
    setRow(t, ST_FREELIB, 0, 0, "", 6, stClear);
    setRow(t, ST_GOSUB, 1, 10, callKinds, 0, stGosub);
    setRow(t, ST_GOTO, 1, 10, callKinds, 1, stGoto);
    setRow(t, ST_INCLIB, 1, 1, "T", 1, stIncLib);
    setRow(t, ST_JUMP, 1, 1, "T", 0, stJump);
    setRow(t, ST_KILLALL, 0, 0, "", 5, stClear);
    setRow(t, ST_KILLOBJ, 0, 1, "N", 1, stKillObj);
    setRow(t, ST_KILLVAR, 0, 2, "TN", 0, stKillVar);
    setRow(t, ST_MCLEAR, 0, 0, "", 1, stClear);
    setRow(t, ST_MENU, 1, 3, "TNN", 0, stMenu);
    setRow(t, ST_MNL, 0, 1, "T", 5, stPrint);
    setRow(t, ST_MPL, 0, 1, "T", 3, stPrint);
    setRow(t, ST_MP, 1, 1, "T", 1, stPrint);
    setRow(t, ST_MSG, 1, 1, "T", 0, stMsg);
    setRow(t, ST_NL, 0, 1, "T", 4, stPrint);
    setRow(t, ST_OPENGAME, 0, 1, "T", 0, stOpenGame);
    setRow(t, ST_OPENQST, 1, 1, "T", 0, stOpenQst);
    setRow(t, ST_PLAY, 1, 2, "TN", 0, stPlay);
    setRow(t, ST_PL, 0, 1, "T", 2, stPrint);
    setRow(t, ST_P, 1, 1, "T", 0, stPrint);
    setRow(t, ST_REFINT, 0, 0, "", 0, stRefInt);
    setRow(t, ST_SAVEGAME, 0, 1, "T", 0, stSaveGame);
    setRow(t, ST_SETTIMER, 1, 1, "N", 0, stSetTimer);
    setRow(t, ST_SET, 0, 0, "", 0, nullptr);
    setRow(t, ST_SHOWACTS, 1, 1, "N", 0, stShowPane);
    setRow(t, ST_SHOWINPUT, 1, 1, "N", 3, stShowPane);
    setRow(t, ST_SHOWOBJS, 1, 1, "N", 1, stShowPane);
    setRow(t, ST_SHOWSTAT, 1, 1, "N", 2, stShowPane);
    setRow(t, ST_UNSELECT, 0, 0, "", 0, stUnselect);
    setRow(t, ST_VIEW, 0, 1, "T", 0, stView);
    setRow(t, ST_WAIT, 1, 1, "N", 0, stWait);
    setRow(t, ST_XGOTO, 1, 10, callKinds, 0, stGoto);
    return t;
}

constexpr StatementTable kStatements = buildStatementTable();
constexpr StatementInfo kNoStatement{};

// ---- Keywords ---------------------------------------------------------------------------

struct Keyword {
    std::u16string_view word;
    int code;
};

constexpr size_t KEYWORD_WINDOW = 9;  // the longest keywords: "CLOSE ALL", "SHOWINPUT"

template <size_t N>
constexpr std::array<Keyword, N> sortedKeywords(std::array<Keyword, N> words) {
    std::sort(words.begin(), words.end(),
              [](const Keyword& a, const Keyword& b) { return a.word < b.word; });
    return words;
}

constexpr auto kLevel0 = sortedKeywords<1>({{{u"PLAY", ST_PLAY}}});

constexpr auto kLevel1 = sortedKeywords<6>({{
    {u"ELSEIF", ST_ELSEIF}, {u"CLOSE ALL", ST_CLOSEALL}, {u"*PL", ST_MPL},
    {u"PL", ST_PL}, {u"SETTIMER", ST_SETTIMER}, {u"UNSELECT", ST_UNSELECT},
}});

constexpr auto kLevel2 = sortedKeywords<56>({{
    {u"ACT", ST_ACT}, {u"FOR", ST_FOR}, {u"LOCAL", ST_LOCAL}, {u"IF", ST_IF},
    {u"ELSE", ST_ELSE}, {u"END", ST_END}, {u"ADDOBJ", ST_ADDOBJ}, {u"ADD OBJ", ST_ADDOBJ},
    {u"CLA", ST_CLA}, {u"CLEAR", ST_CLEAR}, {u"CLR", ST_CLEAR}, {u"CLOSE", ST_CLOSE},
    {u"CLS", ST_CLS}, {u"CMDCLEAR", ST_CMDCLEAR}, {u"CMDCLR", ST_CMDCLEAR},
    {u"COPYARR", ST_COPYARR}, {u"DELACT", ST_DELACT}, {u"DEL ACT", ST_DELACT},
    {u"DELOBJ", ST_DELOBJ}, {u"DEL OBJ", ST_DELOBJ}, {u"DYNAMIC", ST_DYNAMIC},
    {u"EXEC", ST_EXEC}, {u"EXIT", ST_EXIT}, {u"FREELIB", ST_FREELIB}, {u"GOSUB", ST_GOSUB},
    {u"GS", ST_GOSUB}, {u"GOTO", ST_GOTO}, {u"GT", ST_GOTO}, {u"INCLIB", ST_INCLIB},
    {u"JUMP", ST_JUMP}, {u"KILLALL", ST_KILLALL}, {u"KILLOBJ", ST_KILLOBJ},
    {u"KILLVAR", ST_KILLVAR}, {u"*CLEAR", ST_MCLEAR}, {u"*CLR", ST_MCLEAR},
    {u"MENU", ST_MENU}, {u"*NL", ST_MNL}, {u"*P", ST_MP}, {u"MSG", ST_MSG}, {u"NL", ST_NL},
    {u"OPENGAME", ST_OPENGAME}, {u"OPENQST", ST_OPENQST}, {u"P", ST_P},
    {u"REFINT", ST_REFINT}, {u"SAVEGAME", ST_SAVEGAME}, {u"SET", ST_SET}, {u"LET", ST_SET},
    {u"SHOWACTS", ST_SHOWACTS}, {u"SHOWINPUT", ST_SHOWINPUT}, {u"SHOWOBJS", ST_SHOWOBJS},
    {u"SHOWSTAT", ST_SHOWSTAT}, {u"UNSEL", ST_UNSELECT}, {u"VIEW", ST_VIEW},
    {u"WAIT", ST_WAIT}, {u"XGOTO", ST_XGOTO}, {u"XGT", ST_XGOTO},
}});

// The levels' layout rules, checked when the engine is compiled.
template <size_t N>
constexpr bool prefixFree(const std::array<Keyword, N>& level) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j)
            if (i != j && level[j].word.starts_with(level[i].word)) return false;
    return true;
}
// No keyword of a level searched later begins with one of a level searched earlier.
template <size_t A, size_t B>
constexpr bool longerFirst(const std::array<Keyword, A>& earlier, const std::array<Keyword, B>& later) {
    for (const Keyword& k : later)
        for (const Keyword& e : earlier)
            if (k.word.starts_with(e.word)) return false;
    return true;
}
template <size_t N>
constexpr bool fitsWindow(const std::array<Keyword, N>& level) {
    for (const Keyword& k : level)
        if (k.word.size() > KEYWORD_WINDOW) return false;
    return true;
}
static_assert(prefixFree(kLevel0) && prefixFree(kLevel1) && prefixFree(kLevel2));
static_assert(longerFirst(kLevel0, kLevel1) && longerFirst(kLevel0, kLevel2) &&
              longerFirst(kLevel1, kLevel2));
static_assert(fitsWindow(kLevel0) && fitsWindow(kLevel1) && fitsWindow(kLevel2));

// The units that some keyword begins with (all below 128), so that a statement beginning
// with any other unit, as most assignments do, needs no search.
struct KeywordStarts {
    bool start[128] = {};
    constexpr KeywordStarts() {
        for (const Keyword& k : kLevel0) start[k.word[0]] = true;
        for (const Keyword& k : kLevel1) start[k.word[0]] = true;
        for (const Keyword& k : kLevel2) start[k.word[0]] = true;
    }
};
constexpr KeywordStarts kKeywordStarts;

// The keyword of `level` that `window` begins with, or null.
const Keyword* searchLevel(std::span<const Keyword> level, TextView window) {
    size_t lo = 0, hi = level.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const TextView word = level[mid].word;
        const int c = word.compare(window.substr(0, word.size()));
        if (c == 0) return &level[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// ---- Arguments --------------------------------------------------------------------------

size_t findTopLevelIn(TextView t, TextView token, size_t from, size_t to) {
    const size_t p = findTopLevel(t.substr(from, to - from), token);
    return p == npos ? npos : from + p;
}

bool failArgs(int& count, int32_t error) {
    if (error != 0) setError(error);
    count = 0;
    return false;
}

// ---- Text panes ---------------------------------------------------------------------------

const TextView CRLF = u"\r\n";

void appendPair(OptText& target, bool& changed, TextView a, TextView b) {
    if (a.empty() && b.empty()) return;
    if (!target) target.emplace();
    target->append(a);
    target->append(b);
    changed = true;
}

void clearPane(OptText& target, bool& changed) {
    if (target && !target->empty()) changed = true;
    target.reset();
}

void clearInputText() {
    eng.inputText.reset();
    callHost(ZLT_CB_SET_INPUT_TEXT, ZLTCallArgs{});
}

// P, *P, PL, *PL, NL, *NL. Odd extras write the main text, even ones the stat text;
// extra / 2 is the form: 0 the text alone, 1 the text and a line break, 2 a line break
// and the text.
int stPrint(Variant* args, int count, Text&, int extra) {
    const bool main = (extra & 1) != 0;
    OptText& target = main ? eng.mainText : eng.statText;
    bool& changed = main ? eng.mainTextChanged : eng.statTextChanged;
    const TextView text = count > 0 ? TextView(args[0].text) : TextView();
    switch (extra / 2) {
        case 0: appendPair(target, changed, text, {}); break;
        case 1: appendPair(target, changed, text, CRLF); break;
        default: appendPair(target, changed, CRLF, text); break;
    }
    return 0;
}

// CLEAR 0, *CLEAR 1, CMDCLEAR 2, CLA 3, CLS 4, KILLALL 5, FREELIB 6.
int stClear(Variant*, int, Text&, int extra) {
    switch (extra) {
        case 0: clearStatText(); break;
        case 1: clearMainText(); break;
        case 2: clearInputText(); break;
        case 3: clearActions(); break;
        case 4:
            clearStatText();
            clearMainText();
            eng.inputText.reset();
            clearActions();
            callHost(ZLT_CB_SET_INPUT_TEXT, ZLTCallArgs{});
            break;
        case 5:
            clearAllVariables();
            removeAllObjects();
            break;
        default: freeIncludedFiles(); break;
    }
    return 0;
}

// One statement that has a handler: its arguments, then the handler.
int runHandlerStatement(int code, TextView argText, KeptForm& kept, Text& jumpTarget) {
    const StatementInfo& info = statementInfo(code);
    if (info.handler == nullptr) return 0;
    ArgArray args;
    int count = 0;
    if (!parseStatementArgs(argText, code, args, count, kept)) return 0;
    return info.handler(args.data(), count, jumpTarget, info.extra);
}

// Statement positions lie within the line's text (codeprep.cpp).
TextView argumentSpan(const PreparedLine& line, const StatementRef& st) {
    if (st.argsPos >= st.endPos) return {};
    return TextView(line.text.data() + st.argsPos, static_cast<size_t>(st.endPos - st.argsPos));
}

}  // namespace

const StatementInfo& statementInfo(int code) {
    if (code < 0 || code >= ST_COUNT) return kNoStatement;
    return kStatements[code];
}

KeywordMatch lookupStatement(TextView line, size_t pos) {
    if (pos >= line.size()) return {ST_NONE, pos};
    if (line[pos] == u':') return {ST_LABEL, pos};
    if (line[pos] == u'!') return {ST_COMMENT, pos};

    const char16_t first = line[pos];
    const char16_t upperFirst = first >= u'a' && first <= u'z' ? static_cast<char16_t>(first - 32) : first;
    if (upperFirst < 128 && !kKeywordStarts.start[upperFirst]) return {ST_NONE, pos};

    char16_t buffer[KEYWORD_WINDOW];
    const size_t n = std::min(KEYWORD_WINDOW, line.size() - pos);
    for (size_t k = 0; k < n; ++k) {
        const char16_t c = line[pos + k];
        buffer[k] = c < 128 ? ((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c) : toUpperChar(c);
    }
    const TextView window(buffer, n);

    const std::span<const Keyword> levels[] = {kLevel0, kLevel1, kLevel2};
    for (const auto& level : levels) {
        const Keyword* k = searchLevel(level, window);
        if (k == nullptr) continue;
        const size_t after = pos + k->word.size();
        if (after == line.size() || isDelimiter(line[after])) return {k->code, after};
    }
    return {ST_NONE, pos};
}

namespace {

// Where the arguments of an argument text are: the span of each expression, split at the
// top-level commas, and what is wrong with the list as written. It follows from the text
// alone, so it is kept with the statement (StatementRef::kept) and by text (textcache.h);
// the expressions are evaluated at every run.
struct ArgumentList {
    struct Span {
        size_t from, to;
        mutable KeptExpression expression;  // what the span's text compiled to
    };
    std::vector<Span> spans;
    bool noClosingBracket = false;  // "(" without its ")"
    bool trailingComma = false;     // a "," with nothing after it, after the last span
};

// Every parse holds its list through a shared pointer (the statement's kept form, or one
// of its own), so the table may be emptied whenever it is full, even by a nested parse.
TextKeyedTable<std::shared_ptr<ArgumentList>> gArgumentLists;
constexpr size_t MAX_KEPT_ARGUMENTS = 1024;

void splitArguments(TextView text, ArgumentList& list) {
    size_t pos = skipSpaces(text, 0);
    size_t end = text.size();
    if (pos < end && text[pos] == u'(') {
        const size_t close = findMatchingBracket(text, pos);
        if (close == npos) {
            list.noClosingBracket = true;
            return;
        }
        if (skipSpaces(text, close + 1) >= end) {  // the brackets enclose the whole list
            end = close;
            pos = skipSpaces(text, pos + 1);
        }
    }
    while (pos < end) {
        const size_t comma = findTopLevelIn(text, u",", pos, end);
        list.spans.push_back({pos, comma == npos ? end : comma, {}});
        if (comma == npos) break;
        pos = skipSpaces(text, comma + 1);
        if (pos >= end) list.trailingComma = true;
    }
}

// The list of an argument text, from the table or split (and then kept in the table).
std::shared_ptr<ArgumentList> argumentListOf(TextView text) {
    return keptOrMade(gArgumentLists, text, MAX_KEPT_ARGUMENTS, [&](ArgumentList& list) {
        splitArguments(text, list);
        return true;
    });
}

}  // namespace

bool parseStatementArgs(TextView text, int code, ArgArray& args, int& count, KeptForm& kept) {
    const StatementInfo& info = statementInfo(code);
    count = 0;
    if (!kept) kept = argumentListOf(text);
    const ArgumentList* list = static_cast<const ArgumentList*>(kept.get());
    if (list->noClosingBracket) return failArgs(count, ERR_BRACKET_NOT_FOUND);
    const size_t spans = list->spans.size();
    for (size_t k = 0; k < spans; ++k) {
        if (count >= info.maxArgs) return failArgs(count, ERR_ARG_COUNT);
        const ArgumentList::Span& span = list->spans[k];
        const uint32_t jc = eng.jumpCounter;
        Variant value = evaluateExpression(text.substr(span.from, span.to - span.from), span.expression);
        if (eng.jumpCounter != jc || failed()) return failArgs(count, 0);
        const ValueKind kind = info.argKinds[count];
        if (kind != KIND_ANY && !convertVariant(value, kind))
            return failArgs(count, ERR_TYPE_MISMATCH);
        args[count++] = std::move(value);
        if (k + 1 == spans && list->trailingComma) return failArgs(count, ERR_SYNTAX);
    }
    if (count < info.minArgs) return failArgs(count, ERR_ARG_COUNT);
    return true;
}

bool parseStatementArgs(TextView text, int code, ArgArray& args, int& count) {
    KeptForm kept;
    return parseStatementArgs(text, code, args, count, kept);
}

bool parseCondition(TextView text, int code, KeptForm& kept, bool& value) {
    if (!kept) kept = argumentListOf(text);
    const ArgumentList& list = *static_cast<const ArgumentList*>(kept.get());
    if (!list.noClosingBracket && list.spans.size() == 1 && !list.trailingComma) {
        // One argument that is worked out from numbers alone: its number is the argument.
        const uint32_t jc = eng.jumpCounter;
        int32_t n = 0;
        if (evaluateNumberForm(list.spans[0].expression, n)) {
            if (stopped(jc)) return false;
            value = n != 0;
            return true;
        }
    }
    ArgArray args;
    int count = 0;
    if (!parseStatementArgs(text, code, args, count, kept)) return false;
    value = args[0].number != 0;
    return true;
}

int runStatements(const PreparedLine& line, int from, int to, Text& jumpTarget) {
    const uint32_t jc = eng.jumpCounter;
    for (int i = from; i < to; ++i) {
        if (!spendStep()) return 0;
        const StatementRef& st = line.statements[i];
        switch (st.code) {
            case ST_NONE:
            case ST_LABEL:
            case ST_ELSE:
            case ST_END:
                break;
            case ST_COMMENT:
            case ST_ELSEIF:
                return 0;
            case ST_ACT:
                runSingleLineAct(line, i);
                return 0;
            case ST_FOR:
                return runSingleLineFor(line, i, jumpTarget);
            case ST_IF:
                return runSingleLineIf(line, i, jumpTarget);
            case ST_LOCAL:
                declareLocal(argumentSpan(line, st));
                if (stopped(jc)) return 0;
                break;
            case ST_SET:
                runAssignment(argumentSpan(line, st), st.kept);
                if (stopped(jc)) return 0;
                break;
            default: {
                const int result = runHandlerStatement(st.code, argumentSpan(line, st), st.kept, jumpTarget);
                if (result != 0) return result;
                if (stopped(jc) || !jumpTarget.empty()) return 0;
                break;
            }
        }
    }
    return 0;
}

void appendMainText(TextView t) { appendPair(eng.mainText, eng.mainTextChanged, t, {}); }
void appendStatText(TextView t) { appendPair(eng.statText, eng.statTextChanged, t, {}); }
void clearMainText() { clearPane(eng.mainText, eng.mainTextChanged); }
void clearStatText() { clearPane(eng.statText, eng.statTextChanged); }

}  // namespace zlt
