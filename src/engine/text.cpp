// Script values and the shared text routines: number parsing and printing, value
// conversion and comparison, the engine's own case mapping, spaces, searching (plain and
// outside quotes and brackets), splitting at CR LF, replacing, and UTF-8 conversion.
//
// These routines sit on the interpreter's hot path: they work on views, allocate only when
// they hand back a new text, and never raise an engine error.
#include "text.h"

#include <cstring>

namespace zlt {

namespace {

#include "casemap_table.inc"

// Bit i of the mask is set when code unit i (below 128) ends a name. The zero unit counts
// too: it is where a text ends for code that reads texts as terminated strings.
constexpr uint64_t delimiterMask(const char* set) {
    uint64_t lo = 0;
    for (const char* p = set; *p; ++p)
        if (*p < 64) lo |= uint64_t{1} << *p;
    return lo;
}
constexpr uint64_t delimiterMaskHigh(const char* set) {
    uint64_t hi = 0;
    for (const char* p = set; *p; ++p)
        if (*p >= 64) hi |= uint64_t{1} << (*p - 64);
    return hi;
}
constexpr const char kDelimiters[] = " \t&'\"()[]=!<>+-/*:,{}";
constexpr uint64_t kDelimLow = delimiterMask(kDelimiters) | 1u;  // plus the zero unit
constexpr uint64_t kDelimHigh = delimiterMaskHigh(kDelimiters);

char16_t closerOf(char16_t open) {
    switch (open) {
        case u'(': return u')';
        case u'[': return u']';
        case u'{': return u'}';
        default: return 0;
    }
}

// Index of the quote closing the quoted part opened at t[open], or npos. Inside the part
// the quote character doubled stands for itself.
size_t closingQuote(TextView t, size_t open) {
    const char16_t q = t[open];
    size_t j = open + 1;
    for (;;) {
        j = t.find(q, j);
        if (j == npos) return npos;
        if (j + 1 < t.size() && t[j + 1] == q) {
            j += 2;
            continue;
        }
        return j;
    }
}

}  // namespace

bool isDelimiter(char16_t c) {
    if (c < 64) return (kDelimLow >> c) & 1u;
    if (c < 128) return (kDelimHigh >> (c - 64)) & 1u;
    return false;
}

// ---- Numbers ----------------------------------------------------------------------------

NumberResult textToNumber(TextView t) {
    const size_t n = t.size();
    size_t i = skipSpaces(t, 0);
    if (i == n) return {0, true};
    bool negative = false;
    if (t[i] == u'-' || t[i] == u'+') {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == n || !isDigit(t[i])) return {0, false};
    uint32_t value = 0;  // wraps like the script's 32-bit arithmetic
    while (i < n && isDigit(t[i])) value = value * 10u + static_cast<uint32_t>(t[i++] - u'0');
    while (i < n && isSpace(t[i])) ++i;
    if (i != n) return {0, false};
    if (negative) value = 0u - value;
    return {static_cast<int32_t>(value), true};
}

bool isNumberText(TextView t) {
    const size_t n = t.size();
    size_t i = skipSpaces(t, 0);
    if (i < n && (t[i] == u'-' || t[i] == u'+')) ++i;
    if (i == n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
    while (i < n && isSpace(t[i])) ++i;
    return i == n;
}

Text numberToText(int32_t n) {
    char16_t buf[12];
    size_t p = sizeof buf / sizeof buf[0];
    uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        buf[--p] = static_cast<char16_t>(u'0' + u % 10u);
        u /= 10u;
    } while (u != 0);
    if (n < 0) buf[--p] = u'-';
    return Text(buf + p, buf + sizeof buf / sizeof buf[0]);
}

// ---- Values -----------------------------------------------------------------------------

bool convertVariant(Variant& v, ValueKind target) {
    if (target == KIND_NUMBER && v.isString) {
        const NumberResult r = textToNumber(v.text);
        if (!r.valid) return false;
        v.isString = false;
        v.number = r.value;
        v.text.clear();
    } else if (target == KIND_TEXT && !v.isString) {
        v.isString = true;
        v.text = numberToText(v.number);
    }
    return true;
}

bool isNumberCompatible(const Variant& v) {
    return !v.isString || textToNumber(v.text).valid;
}

namespace {

// Brings a number and a text to one kind: the text becomes a number when it is one,
// otherwise the number becomes its decimal text.
void unifyKinds(Variant& number, Variant& text) {
    const NumberResult r = textToNumber(text.text);
    if (r.valid) {
        text.isString = false;
        text.number = r.value;
        text.text.clear();
    } else {
        number.isString = true;
        number.text = numberToText(number.number);
    }
}

}  // namespace

int compareVariants(Variant& a, Variant& b) {
    if (a.isString != b.isString) {
        if (b.isString) unifyKinds(a, b);
        else unifyKinds(b, a);
    }
    if (a.isString) return compareTexts(a.text, b.text);
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

// ---- Case mapping -----------------------------------------------------------------------

char16_t toUpperChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    const uint8_t row = kCasePage[c >> 8];
    return row == 0 ? c : kUpperRows[row - 1][c & 0xFF];
}

char16_t toLowerChar(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const uint8_t row = kCasePage[c >> 8];
    return row == 0 ? c : kLowerRows[row - 1][c & 0xFF];
}

void upperText(Text& t) {
    for (char16_t& c : t) c = toUpperChar(c);
}

void lowerText(Text& t) {
    for (char16_t& c : t) c = toLowerChar(c);
}

Text upperCopy(TextView t) {
    Text out(t.size(), u'\0');
    for (size_t i = 0; i < t.size(); ++i) out[i] = toUpperChar(t[i]);
    return out;
}

// ---- Spaces -----------------------------------------------------------------------------

size_t skipSpaces(TextView t, size_t pos) {
    while (pos < t.size() && isSpace(t[pos])) ++pos;
    return pos < t.size() ? pos : t.size();
}

TextView trimView(TextView t) {
    size_t b = 0, e = t.size();
    while (b < e && isSpace(t[b])) ++b;
    while (e > b && isSpace(t[e - 1])) --e;
    return t.substr(b, e - b);
}

Text trimSpaces(TextView t) { return Text(trimView(t)); }

bool isBlankText(TextView t) { return skipSpaces(t, 0) < t.size(); }

// ---- Searching --------------------------------------------------------------------------

size_t findText(TextView t, TextView pattern, size_t from) {
    if (t.empty() || from >= t.size()) return npos;
    if (pattern.empty()) return from;
    return t.find(pattern, from);
}

size_t findAnyOf(TextView t, TextView set, size_t from) {
    for (size_t i = from; i < t.size(); ++i)
        if (set.find(t[i]) != npos) return i;
    return npos;
}

size_t findLastOf(TextView t, TextView set, size_t end) {
    size_t i = end < t.size() ? end : t.size();
    while (i > 0) {
        --i;
        if (set.find(t[i]) != npos) return i;
    }
    return npos;
}

namespace {

// The code units at which the top-level scan has something to do besides moving on:
// quotes and brackets (the token's first unit is checked apart).
struct ScanStops {
    bool stop[128] = {};
    constexpr ScanStops() {
        for (const char16_t c : TextView(u"'\"()[]{}")) stop[c] = true;
    }
};
constexpr ScanStops kScanStops;

inline bool scanStop(char16_t c, char16_t first) { return c == first || (c < 128 && kScanStops.stop[c]); }

// True when token stands at t[i...] with t's units mapped by `unit`.
template <typename Unit>
bool matchesAt(TextView t, size_t i, TextView token, Unit unit) {
    for (size_t k = 0; k < token.size(); ++k)
        if (unit(t[i + k]) != token[k]) return false;
    return true;
}

}  // namespace

namespace {

// The top-level scan of findTopLevel over the units of t as `unit` maps them (the identity,
// or the engine's upper-casing, which leaves quotes, brackets and delimiters as they are).
template <typename Unit>
size_t scanTopLevel(TextView t, TextView token, bool isolated, size_t from, Unit unit) {
    const size_t n = t.size(), m = token.size();
    if (m == 0 || from > n || m > n - from) return npos;
    const size_t last = n - m;  // last position at which the token still fits
    const char16_t first = token[0];
    uint32_t paren = 0, square = 0, curly = 0;
    bool afterQuote = false;
    size_t i = from;
    while (i <= last) {
        if (!scanStop(unit(t[i]), first)) {
            // A run of units that only end the state of standing right after a quote.
            do ++i;
            while (i <= last && !scanStop(unit(t[i]), first));
            afterQuote = false;
            continue;
        }
        const char16_t c = unit(t[i]);
        if (isQuote(c)) {
            const size_t close = closingQuote(t, i);
            if (close == npos) return npos;
            i = close + 1;
            afterQuote = true;
            continue;
        }
        switch (c) {
            case u'(': ++paren; break;
            case u')': if (paren) --paren; break;
            case u'[': ++square; break;
            case u']': if (square) --square; break;
            case u'{': ++curly; break;
            case u'}': if (curly) --curly; break;
            default: break;
        }
        if ((paren | square | curly) == 0 && c == first && matchesAt(t, i, token, unit)) {
            if (!isolated) return i;
            const bool startsWord = i == from || afterQuote || isDelimiter(t[i - 1]);
            const bool endsWord = i + m == n || isDelimiter(t[i + m]);
            if (startsWord && endsWord && !isDelimiter(c)) return i;
        }
        afterQuote = false;
        ++i;
    }
    return npos;
}

}  // namespace

size_t findTopLevel(TextView t, TextView token, bool isolated, size_t from) {
    return scanTopLevel(t, token, isolated, from, [](char16_t c) { return c; });
}

size_t findTopLevelUpper(TextView t, TextView upperToken, bool isolated, size_t from) {
    return scanTopLevel(t, upperToken, isolated, from, [](char16_t c) {
        return c < 128 ? ((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c) : toUpperChar(c);
    });
}

size_t findMatchingBracket(TextView t, size_t open) {
    if (open >= t.size()) return npos;
    const char16_t close = closerOf(t[open]);
    if (close == 0) return npos;
    return findTopLevel(t, TextView(&close, 1), false, open);
}

std::vector<Text> splitLines(TextView t) {
    std::vector<Text> pieces;
    size_t start = 0;
    for (;;) {
        const size_t p = t.find(u"\r\n", start);
        if (p == npos) {
            pieces.emplace_back(t.substr(start));
            return pieces;
        }
        pieces.emplace_back(t.substr(start, p - start));
        start = p + 2;
    }
}

Text replaceAll(TextView t, TextView search, TextView replacement) {
    size_t p = search.empty() ? npos : t.find(search);
    if (p == npos) return Text(t);
    Text out;
    out.reserve(t.size() + (replacement.size() > search.size() ? replacement.size() - search.size() : 0));
    size_t start = 0;
    while (p != npos) {
        out.append(t.substr(start, p - start));
        out.append(replacement);
        start = p + search.size();
        p = t.find(search, start);
    }
    out.append(t.substr(start));
    return out;
}

// ---- Comparison -------------------------------------------------------------------------

bool equalsIgnoreCase(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && toUpperChar(a[i]) != toUpperChar(b[i])) return false;
    return true;
}

int compareTexts(TextView a, TextView b) {
    const int r = a.compare(b);  // char16_t is unsigned: code units compare as unsigned values
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareUpperTo(TextView a, TextView upperB) {
    const size_t n = a.size() < upperB.size() ? a.size() : upperB.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = toUpperChar(a[i]), y = upperB[i];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < upperB.size() ? -1 : (a.size() > upperB.size() ? 1 : 0);
}

// ---- UTF-8 ------------------------------------------------------------------------------

std::string toUtf8(TextView t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t c = t[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

Text fromUtf8(std::string_view s) {
    Text out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t c = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1Fu; min = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0Fu; min = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07u; min = 0x10000; }
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= n || (p[i + k] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (p[i + k] & 0x3Fu);
        }
        if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace zlt
