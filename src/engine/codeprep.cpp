// Code preparation: a CR LF code text becomes PreparedCode.
//
// Three steps: the text is cut into raw lines at CR LF pairs that stand outside quotes and
// braces; raw lines ending in " _" are joined with the line after them; every joined line
// is cut into statements, each with its code, the start of its arguments and its end. The
// line text is never changed after this; statement positions index into it.
#include "codeprep.h"

#include "statements.h"

namespace zlt {

namespace {

bool isCrLf(TextView t, size_t i) {
    return t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n';
}

// A token's position searched over t[from, to), as an index into t (npos when absent).
size_t findTopLevelIn(TextView t, TextView token, bool isolated, size_t from, size_t to) {
    const size_t p = findTopLevel(t.substr(from, to - from), token, isolated);
    return p == npos ? npos : from + p;
}

bool isBlockHeadCode(int code) {
    return code == ST_ACT || code == ST_FOR || code == ST_IF || code == ST_ELSEIF;
}

// Cuts one line into statements; ELSE is searched in the line as if it were upper-cased.
class LineSplitter {
public:
    explicit LineSplitter(const Text& text) : text_(text) {}

    void split(std::vector<StatementRef>& out) {
        size_t pos = skipSpaces(text_, 0);
        for (;;) {
            size_t next = npos;
            out.push_back(splitOne(pos, next));
            if (next == npos) break;
            pos = skipSpaces(text_, next);
        }
    }

private:
    // The first top-level '&' at or after `from`. Every statement start is a top-level
    // position of the scan from the line's first statement, so a result found for an
    // earlier start stays valid for later starts up to it; this keeps long lines linear.
    size_t findAmpersand(size_t from) {
        if (!ampKnown_ || (amp_ != npos && amp_ < from)) {
            amp_ = findTopLevelIn(text_, u"&", false, from, text_.size());
            ampKnown_ = true;
        }
        return amp_;
    }

    // One statement starting at `start`; `next` receives the start of the following
    // statement, npos when this one is the last.
    StatementRef splitOne(size_t start, size_t& next) {
        const size_t size = text_.size();
        const KeywordMatch kw = lookupStatement(text_, start);
        StatementRef ref;
        ref.code = kw.code;
        ref.argsPos = static_cast<int>(kw.after == start ? start : skipSpaces(text_, kw.after));
        next = npos;
        size_t end = size;

        if (start >= size || kw.code == ST_COMMENT) {
            // The statement runs to the end of the text.
        } else if (isBlockHeadCode(kw.code)) {
            const size_t colon = findTopLevelIn(text_, u":", false, start, size);
            if (colon != npos) {
                end = colon;
                if (skipSpaces(text_, colon + 1) < size) next = colon + 1;
            }
        } else if (kw.code == ST_ELSE) {
            size_t p = skipSpaces(text_, kw.after);
            if (p < size && text_[p] == u':') ++p;
            if (skipSpaces(text_, p) < size) {
                end = p;
                next = p;
            }
        } else {
            const size_t amp = findAmpersand(start);
            const size_t limit = amp == npos ? size : amp;
            const size_t elseAt = findElse(start, limit);
            if (elseAt != npos) {
                end = elseAt;
                next = elseAt;
            } else if (amp != npos) {
                end = amp;
                next = amp + 1;
            }
            if (kw.code == ST_NONE && end > start) {
                const bool assigns = findTopLevelIn(text_, u"=", false, start, end) != npos;
                ref.code = assigns ? ST_SET : ST_MPL;
            }
        }
        ref.endPos = static_cast<int>(end);
        return ref;
    }

    size_t findElse(size_t from, size_t to) {
        const size_t p = findTopLevelUpper(TextView(text_).substr(from, to - from), u"ELSE", true);
        return p == npos ? npos : from + p;
    }

    const Text& text_;
    size_t amp_ = npos;
    bool ampKnown_ = false;
};

// The code units at which splitCodeLines has something to do: CR, quotes and braces.
struct LineStops {
    bool stop[128] = {};
    constexpr LineStops() {
        for (const char16_t c : TextView(u"\r'\"{}")) stop[c] = true;
    }
};
constexpr LineStops kLineStops;

}  // namespace

std::vector<RawLine> splitCodeLines(TextView code) {
    std::vector<RawLine> lines;
    char16_t quote = 0;
    int depth = 0;
    int crlfCount = 0;
    int lineNumber = 0;
    size_t lineStart = 0;
    size_t i = 0;
    while (i < code.size()) {
        const char16_t c = code[i];
        if (c >= 128 || !kLineStops.stop[c]) {
            ++i;
            continue;
        }
        if (isCrLf(code, i)) {
            ++crlfCount;
            if (quote == 0 && depth == 0) {
                lines.push_back({trimSpaces(code.substr(lineStart, i - lineStart)), lineNumber});
                lineStart = i + 2;
                lineNumber = crlfCount;
            }
            i += 2;
            continue;
        }
        if (quote != 0) {
            if (c == quote) {
                if (i + 1 < code.size() && code[i + 1] == quote)
                    ++i;  // a doubled quote stands for one and does not close
                else
                    quote = 0;
            }
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (depth > 0) --depth;
        } else if (isQuote(c)) {
            quote = c;
        }
        ++i;
    }
    lines.push_back({trimSpaces(code.substr(lineStart)), lineNumber});
    return lines;
}

OptText extractLabel(TextView text) {
    const size_t p = skipSpaces(text, 0);
    if (p >= text.size() || text[p] != u':') return std::nullopt;
    const TextView rest = text.substr(p + 1);
    Text label = trimSpaces(rest.substr(0, rest.find(u'&')));
    upperText(label);
    return label;
}

PreparedLine parseLine(Text text, int lineNumber) {
    PreparedLine line;
    line.text = std::move(text);
    line.lineNumber = lineNumber;
    LineSplitter(line.text).split(line.statements);

    // «ELSE IF x:» alone on its line is one ELSEIF head.
    auto& st = line.statements;
    if (st.size() == 2 && st[0].code == ST_ELSE && st[1].code == ST_IF) {
        const size_t after = static_cast<size_t>(st[0].argsPos);
        const bool elseHasColon = after < line.text.size() && line.text[after] == u':';
        if (!elseHasColon) {
            StatementRef merged;
            merged.code = ST_ELSEIF;
            merged.endPos = st[1].endPos;
            merged.argsPos = st[1].argsPos;
            st.assign(1, merged);
        }
    }

    line.label = extractLabel(line.text);
    line.mayDeclareLocal = false;
    for (const StatementRef& ref : st)
        if (ref.code == ST_LOCAL) line.mayDeclareLocal = true;
    const StatementRef& first = st[0];
    line.opensBlock = st.size() == 1 && isBlockHeadCode(first.code) &&
                      static_cast<size_t>(first.endPos) < line.text.size() &&
                      line.text[first.endPos] == u':';
    return line;
}

CodePtr prepareCode(TextView code) {
    std::vector<RawLine> raw = splitCodeLines(code);
    auto prepared = std::make_shared<PreparedCode>();
    prepared->lines.reserve(raw.size());
    size_t k = 0;
    while (k < raw.size()) {
        Text joined = std::move(raw[k].text);
        const int lineNumber = raw[k].lineNumber;
        ++k;
        while (joined.size() >= 2 && joined.back() == u'_' && joined[joined.size() - 2] == u' ' &&
               k < raw.size()) {
            joined.pop_back();
            joined += raw[k].text;
            ++k;
        }
        prepared->lines.push_back(parseLine(std::move(joined), lineNumber));
    }
    return prepared;
}

CodePtr copyPreparedLines(const PreparedCode* code, int from, int to) {
    if (code == nullptr) return nullptr;
    if (from < 0) from = 0;
    if (to > code->count()) to = code->count();
    if (from >= to) return nullptr;
    auto copy = std::make_shared<PreparedCode>();
    copy->lines.assign(code->lines.begin() + from, code->lines.begin() + to);
    return copy;
}

Text joinLineTexts(const PreparedCode& code, int count) {
    Text out;
    if (count > code.count()) count = code.count();
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += u"\r\n";
        out += code.lines[i].text;
    }
    return out;
}

}  // namespace zlt
