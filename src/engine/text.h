// Script values and the text routines every other engine module shares.
//
// Engine texts are sequences of 16-bit UTF-16 code units (std::u16string), lengths and
// positions counted in code units, no surrogate handling. Where a stored text may be
// absent (and that must be told apart from empty) it is an OptText; an absent text reads
// as the empty text. None of these routines raises an engine error: they return results
// or validity flags and the caller decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlt {

using Text = std::u16string;
using TextView = std::u16string_view;
using OptText = std::optional<std::u16string>;

constexpr size_t npos = Text::npos;

// Value kinds used by the operation and statement tables.
enum ValueKind : uint8_t { KIND_ANY = 0, KIND_TEXT = 1, KIND_NUMBER = 2 };

// The script value: a 32-bit signed number or a text.
struct Variant {
    bool isString = false;
    int32_t number = 0;
    Text text;

    static Variant num(int32_t n) { Variant v; v.number = n; return v; }
    static Variant str(Text t) { Variant v; v.isString = true; v.text = std::move(t); return v; }
    static Variant str(TextView t) { Variant v; v.isString = true; v.text.assign(t); return v; }
    static Variant str(const char16_t* t) { return str(TextView(t)); }
};

constexpr int32_t ZLT_TRUE = -1;
constexpr int32_t ZLT_FALSE = 0;

// Character classes.
inline bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }
inline bool isQuote(char16_t c) { return c == u'\'' || c == u'"'; }
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The 22 code units that end a name: space, tab and & ' " ( ) [ ] = ! < > + - / * : , { }
bool isDelimiter(char16_t c);

// Numbers.
struct NumberResult { int32_t value; bool valid; };
NumberResult textToNumber(TextView t);   // empty / all-space text is 0 and valid
bool isNumberText(TextView t);           // empty / all-space text is not a number
Text numberToText(int32_t n);

// Conversions and comparison.
bool convertVariant(Variant& v, ValueKind target);  // false: text is not a number (v unchanged)
bool isNumberCompatible(const Variant& v);
int compareVariants(Variant& a, Variant& b);        // -1, 0, 1; may convert either side in place

// Case mapping (simple Unicode mappings over a fixed list of blocks).
char16_t toUpperChar(char16_t c);
char16_t toLowerChar(char16_t c);
void upperText(Text& t);
void lowerText(Text& t);
Text upperCopy(TextView t);

// Spaces.
size_t skipSpaces(TextView t, size_t pos);  // first position >= pos that is not a space/tab (may be t.size())
Text trimSpaces(TextView t);
TextView trimView(TextView t);
// True when something other than spaces and tabs is in the text (the name says "blank" for
// historical reasons; callers read it as "has content").
bool isBlankText(TextView t);
inline bool hasContent(TextView t) { return isBlankText(t); }

// Searching.
size_t findText(TextView t, TextView pattern, size_t from = 0);   // npos when not found
size_t findAnyOf(TextView t, TextView set, size_t from = 0);
size_t findLastOf(TextView t, TextView set, size_t end = npos);    // last position < end
// First position of token outside quotes and brackets; npos when none (also when an
// unterminated quote is met). With isolated set the token must stand as a word.
size_t findTopLevel(TextView t, TextView token, bool isolated = false, size_t from = 0);
// findTopLevel(upperCopy(t), upperToken, ...) without building the copy.
size_t findTopLevelUpper(TextView t, TextView upperToken, bool isolated = false, size_t from = 0);
// Position of the bracket matching the opener at t[open] (one of ( [ {), or npos.
size_t findMatchingBracket(TextView t, size_t open);

std::vector<Text> splitLines(TextView t);
Text replaceAll(TextView t, TextView search, TextView replacement);  // search non-empty

// Case-insensitive equality of two names (both upper-cased code unit by code unit).
bool equalsIgnoreCase(TextView a, TextView b);
// Unsigned code-unit order, shorter prefix first.
int compareTexts(TextView a, TextView b);
// compareTexts of upperCopy(a) with b, without building the copy (b already upper-cased).
int compareUpperTo(TextView a, TextView upperB);

// UTF-8 <-> UTF-16 for file names and host texts (invalid UTF-8 bytes become U+FFFD).
std::string toUtf8(TextView t);  // also declared for hosts in zltpaths.h
Text fromUtf8(std::string_view s);

// Convenience for literals in engine code.
inline Text T(const char16_t* s) { return Text(s); }

}  // namespace zlt
