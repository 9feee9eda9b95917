// UTF-8 / UTF-16 conversion and JSON string literals (see json_text.h).
#include "json_text.h"

#include <cstdint>

namespace zlttool {

namespace {

// Converts text between UTF-8 and UTF-16 and writes JSON string literals, one code point at a
// time. UTF-16 input is read through nextChar, which joins surrogate pairs and reports lone ones;
// UTF-8 input is validated byte by byte and leaves through appendUtf16. The other two JSON
// functions hand their text to appendJsonString, so UTF-8 passes through UTF-16 on its way into a
// literal. Apart from a constant digit table nothing is shared between calls.
bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Does not check for surrogates, which would come out as invalid three-byte sequences, so callers
// must divert lone ones first. Example: U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const char kHex[] = "0123456789abcdef";

void appendUnitEscape(std::string& out, char16_t u) {
    out += "\\u";
    out += kHex[(u >> 12) & 0xF];
    out += kHex[(u >> 8) & 0xF];
    out += kHex[(u >> 4) & 0xF];
    out += kHex[u & 0xF];
}

// One character of a UTF-16 text starting at s[i]: a pair or a single unit. Sets `lone`
// when the unit is a surrogate without its partner.
char32_t nextChar(std::u16string_view s, size_t& i, bool& lone) {
    char32_t u = s[i++];
    lone = false;
    // A high surrogate without a low one after it consumes only itself, so the following unit is
    // still read as a character of its own.
    if (isHighSurrogate(u) && i < s.size() && isLowSurrogate(s[i])) {
        char32_t low = s[i++];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    lone = isHighSurrogate(u) || isLowSurrogate(u);
    return u;
}

}  // namespace

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Leaves a 20-bit value, ten bits for each half: 0x1F600 becomes 0xF600, hence D83D and
        // DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = static_cast<uint8_t>(s[i++]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            continue;
        }
        // The length of the sequence and the range its second byte must lie in, which
        // rules out overlong forms, surrogates and values beyond U+10FFFF.
        int extra;
        uint8_t low = 0x80, high = 0xBF;
        char32_t c;
        // C0 and C1 fall through to the replacement branch, because they could only begin overlong
        // forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2; c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3; c = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            out += u'\uFFFD';
            continue;
        }
        // A malformed sequence is replaced by one U+FFFD up to the first byte that cannot
        // continue it; that byte starts afresh.
        bool complete = true;
        for (int k = 0; k < extra; ++k) {
            uint8_t next = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
            // The offending byte is not consumed: E2 82 41 gives one U+FFFD and then "A".
            if (i >= s.size() || next < low || next > high) {
                complete = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
            ++i;
            // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        if (complete)
            appendUtf16(out, c);
        else
            out += u'\uFFFD';
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        bool lone = false;
        char32_t c = nextChar(s, i, lone);
        appendUtf8(out, lone ? 0xFFFD : c);
    }
    return out;
}

void appendJsonString(std::string& out, std::u16string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        bool lone = false;
        char32_t c = nextChar(s, i, lone);
        if (lone) {
            // Lossless cast, as a lone surrogate is always a single unit.
            appendUnitEscape(out, static_cast<char16_t>(c));
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
                appendUnitEscape(out, static_cast<char16_t>(c));
            else
                appendUtf8(out, c);
        }
    }
    out += '"';
}

void appendJsonText(std::string& out, const char16_t* s) {
    if (!s)
        out += "null";
    else
        appendJsonString(out, s);
}

void appendJsonUtf8(std::string& out, std::string_view utf8) {
    appendJsonString(out, utf8ToUtf16(utf8));
}

}  // namespace zlttool
