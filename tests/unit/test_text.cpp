// Values and text routines: number parsing and printing with wrap-around, conversions and
// comparisons, the case mapping over its fixed blocks, spaces, searching outside quotes and
// brackets, splitting, replacing and UTF-8 conversion.
#include <gtest/gtest.h>

#include <climits>

#include "text.h"

using zlt::npos;
using zlt::Text;
using zlt::Variant;

namespace {

// Failure messages stream narrow strings, so UTF-16 texts are converted before they are printed.
std::string show(const Text& t) { return zlt::toUtf8(t); }

// Empty or blank text is a valid 0, while spaces after a sign or between digits make it invalid.
// Digits beyond 32 bits wrap instead of failing: 4294967297 is 2^32 + 1 and gives 1, and
// 2147483648 gives INT32_MIN.
TEST(TextNumbers, TextToNumber) {
    struct Case {
        const char16_t* text;
        int32_t value;
        bool valid;
    };
    const Case cases[] = {
        {u"", 0, true},           {u"   ", 0, true},         {u"+0", 0, true},
        {u"- 5", 0, false},       {u"1e3", 0, false},        {u"5x", 0, false},
        {u"--5", 0, false},       {u"  -12  ", -12, true},   {u"\t7\t", 7, true},
        {u"4294967297", 1, true}, {u"2147483648", INT32_MIN, true},
        {u"-2147483648", INT32_MIN, true},                   {u"2147483647", INT32_MAX, true},
        {u"+", 0, false},         {u"12 3", 0, false},       {u"abc", 0, false},
        {u"007", 7, true},        {u"\u0661", 0, false},  // only ASCII digits count
    };
    for (const Case& c : cases) {
        const zlt::NumberResult r = zlt::textToNumber(c.text);
        EXPECT_EQ(r.valid, c.valid) << show(c.text);
        // The value is checked for invalid texts too: parsing "5x" has to give 0, not the 5 read
        // before the bad character.
        EXPECT_EQ(r.value, c.value) << show(c.text);
    }
}

// This test is stricter than the conversion in one way: blank text converts to 0 but is not number
// text. Range plays no part, so 99999999999 passes although its value would wrap.
TEST(TextNumbers, IsNumberText) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"", false}, {u"  ", false}, {u" +7 ", true}, {u"7 7", false},
        {u"-0", true}, {u"-", false}, {u"12a", false}, {u"99999999999", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(zlt::isNumberText(text), expected) << show(text);
}

// INT32_MIN is the edge case, because its positive counterpart does not fit in int32_t and a plain
// negation before printing the digits would overflow.
TEST(TextNumbers, NumberToText) {
    const std::pair<int32_t, const char16_t*> cases[] = {
        {0, u"0"}, {7, u"7"}, {-7, u"-7"}, {10, u"10"},
        {INT32_MIN, u"-2147483648"}, {INT32_MAX, u"2147483647"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(zlt::numberToText(n), Text(text)) << n;
}

// The conversion works in place and reports success. A text that cannot become a number leaves the
// variant as it was, so a caller can still use the original after a failure.
TEST(TextValues, ConvertVariant) {
    Variant v = Variant::str(u" 42 ");
    EXPECT_TRUE(zlt::convertVariant(v, zlt::KIND_NUMBER));
    EXPECT_FALSE(v.isString);
    EXPECT_EQ(v.number, 42);

    Variant bad = Variant::str(u"4 2");
    EXPECT_FALSE(zlt::convertVariant(bad, zlt::KIND_NUMBER));
    EXPECT_TRUE(bad.isString);
    EXPECT_EQ(bad.text, u"4 2");

    Variant n = Variant::num(-5);
    EXPECT_TRUE(zlt::convertVariant(n, zlt::KIND_TEXT));
    EXPECT_TRUE(n.isString);
    EXPECT_EQ(n.text, u"-5");

    // KIND_ANY accepts the variant without changing its type.
    Variant any = Variant::str(u"x");
    EXPECT_TRUE(zlt::convertVariant(any, zlt::KIND_ANY));
    EXPECT_TRUE(any.isString);

    EXPECT_TRUE(zlt::isNumberCompatible(Variant::num(1)));
    // Empty text counts as compatible, in line with its conversion to 0.
    EXPECT_TRUE(zlt::isNumberCompatible(Variant::str(u"")));
    EXPECT_FALSE(zlt::isNumberCompatible(Variant::str(u"x1")));
}

// The comparison is numeric when both sides can be read as numbers, otherwise both are compared as
// texts. "10" against 9 gives 1 as numbers, where a text comparison would give -1 because '1'
// sorts before '9'.
TEST(TextValues, CompareVariants) {
    struct Case {
        Variant a, b;
        int expected;
        bool numeric;  // both sides are numbers afterwards
    };
    const Case cases[] = {
        {Variant::str(u"10"), Variant::num(9), 1, true},
        {Variant::num(9), Variant::str(u"10"), -1, true},
        {Variant::str(u"abc"), Variant::num(5), 1, false},  // 'a' sorts after '5'
        {Variant::num(5), Variant::str(u"abc"), -1, false},
        {Variant::str(u"A"), Variant::str(u"a"), -1, false},
        {Variant::str(u"ab"), Variant::str(u"abc"), -1, false},
        {Variant::str(u"\uFFFF"), Variant::str(u"a"), 1, false},  // unsigned code units
        {Variant::num(-1), Variant::num(1), -1, true},
        {Variant::num(3), Variant::num(3), 0, true},
        {Variant::num(0), Variant::str(u""), 0, true},  // the empty text is the number 0
    };
    for (const Case& c : cases) {
        // The comparison may change the type of both arguments, so it gets copies and the case
        // table stays usable for the failure message.
        Variant a = c.a, b = c.b;
        EXPECT_EQ(zlt::compareVariants(a, b), c.expected) << show(c.a.text) << " / " << show(c.b.text);
        EXPECT_EQ(a.isString, !c.numeric);
        EXPECT_EQ(b.isString, !c.numeric);
    }
    // With one side not numeric, the number side is rewritten as text, which callers see after the
    // call.
    Variant a = Variant::str(u"abc"), b = Variant::num(5);
    zlt::compareVariants(a, b);
    EXPECT_EQ(b.text, u"5");
}

// Each row checks both directions from the same character, because the two mappings are not
// inverses. Final sigma 03C2 goes up to 03A3, but 03A3 goes down to 03C3, so an upper and lower
// round trip can change a character.
TEST(TextCase, MappedBlocks) {
    struct Case {
        char16_t c, upper, lower;
    };
    const Case cases[] = {
        {u'a', u'A', u'a'},       {u'Z', u'Z', u'z'},         {u'1', u'1', u'1'},
        {0x0451, 0x0401, 0x0451},  // ё
        {0x0401, 0x0401, 0x0451},  // Ё
        {0x044F, 0x042F, 0x044F},  // я
        {0x00B5, 0x039C, 0x00B5},  // micro sign
        {0x00FF, 0x0178, 0x00FF},  // ÿ
        {0x00DF, 0x00DF, 0x00DF},  // sharp s has no single-unit upper case
        {0x03C2, 0x03A3, 0x03C2},  // final sigma
        {0x03A3, 0x03A3, 0x03C3},
        {0x0561, 0x0531, 0x0561},  // Armenian
        {0x0501, 0x0500, 0x0501},  // Cyrillic Supplement
        {0x1E01, 0x1E00, 0x1E01},  // Latin Extended Additional
        {0x1F00, 0x1F08, 0x1F00},  // Greek Extended
        {0x2170, 0x2160, 0x2170},  // Roman numerals
        {0x24D0, 0x24B6, 0x24D0},  // circled letters
        {0xFF41, 0xFF21, 0xFF41},  // fullwidth Latin
        {0xFF21, 0xFF21, 0xFF41},
        {0x0131, 0x0049, 0x0131},  // dotless i
        {0x0130, 0x0130, 0x0069},  // dotted capital I
        // Outside the covered blocks nothing changes, even where Unicode has a mapping.
        {0x10D0, 0x10D0, 0x10D0},  // Georgian
        {0x2C30, 0x2C30, 0x2C30},  // Glagolitic
        {0xA641, 0xA641, 0xA641},  // Cyrillic Extended-B
        {0x0345, 0x0345, 0x0345},  // combining mark (its upper case is Greek)
        {0x2184, 0x2184, 0x2184},  // Number Forms outside the Roman numerals
        {0xFF5B, 0xFF5B, 0xFF5B},
    };
    for (const Case& c : cases) {
        // The cast to int makes the stream print the code in hex.
        EXPECT_EQ(zlt::toUpperChar(c.c), c.upper) << std::hex << int(c.c);
        EXPECT_EQ(zlt::toLowerChar(c.c), c.lower) << std::hex << int(c.c);
    }
}

// The first two calls change the text in place, and upperCopy returns a new one. The mapping is
// one unit to one unit, so a sharp s stays as it is and the length does not grow.
TEST(TextCase, TextsAndNames) {
    Text t = u"Привет, world ёЁ";
    zlt::upperText(t);
    EXPECT_EQ(t, u"ПРИВЕТ, WORLD ЁЁ");
    zlt::lowerText(t);
    EXPECT_EQ(t, u"привет, world ёё");
    EXPECT_EQ(zlt::upperCopy(u"µß"), u"\u039C\u00DF");
    EXPECT_TRUE(zlt::equalsIgnoreCase(u"Комната", u"кОМНАТА"));
    EXPECT_FALSE(zlt::equalsIgnoreCase(u"abc", u"abd"));
    EXPECT_FALSE(zlt::equalsIgnoreCase(u"abc", u"ab"));
    // Only the first argument is given in lower case here; the second is already in upper case. A
    // text that is a prefix of the other sorts first, so "ab" gives -1 against "ABC".
    EXPECT_EQ(zlt::compareUpperTo(u"abc", u"ABC"), 0);
    EXPECT_EQ(zlt::compareUpperTo(u"ab", u"ABC"), -1);
    EXPECT_EQ(zlt::compareUpperTo(u"abd", u"ABC"), 1);
}

TEST(TextSpaces, TrimSkipAndContent) {
    EXPECT_EQ(zlt::trimSpaces(u" \t a b \t"), u"a b");
    EXPECT_EQ(zlt::trimSpaces(u"   "), u"");
    EXPECT_EQ(zlt::trimView(u"x"), u"x");
    EXPECT_EQ(zlt::trimSpaces(u"\r\nx\r\n"), u"\r\nx\r\n");  // only spaces and tabs
    // The result is the index of the first character that is not a space, or the text length if
    // there is none. A start beyond the end is brought back to the length: 5 in a text of three
    // gives 3.
    EXPECT_EQ(zlt::skipSpaces(u"  x", 0), 2u);
    EXPECT_EQ(zlt::skipSpaces(u"  ", 0), 2u);
    EXPECT_EQ(zlt::skipSpaces(u"a  ", 5), 3u);
    EXPECT_TRUE(zlt::isBlankText(u" x "));  // true means: something besides spaces
    EXPECT_FALSE(zlt::isBlankText(u" \t "));
    EXPECT_FALSE(zlt::hasContent(u""));
}

TEST(TextSearch, FindTextAnyLast) {
    // An empty text never yields a match here, not even for an empty search text, unlike the
    // standard string find, which would return 0.
    EXPECT_EQ(zlt::findText(u"", u""), npos);
    EXPECT_EQ(zlt::findText(u"", u"a"), npos);
    EXPECT_EQ(zlt::findText(u"abc", u""), 0u);
    EXPECT_EQ(zlt::findText(u"abcabc", u"ca"), 2u);
    EXPECT_EQ(zlt::findText(u"abcabc", u"bc", 2), 4u);
    EXPECT_EQ(zlt::findText(u"abc", u"x"), npos);
    EXPECT_EQ(zlt::findAnyOf(u"a.b,c", u",."), 1u);
    EXPECT_EQ(zlt::findAnyOf(u"abc", u",."), npos);
    EXPECT_EQ(zlt::findLastOf(u"a.b,c.", u",."), 5u);
    // The last argument is an exclusive end: with 5 the dot at index 5 is not looked at and the
    // comma at 3 is found. With 0 there is nothing to search. The standard find_last_of would
    // include that position.
    EXPECT_EQ(zlt::findLastOf(u"a.b,c.", u",.", 5), 3u);
    EXPECT_EQ(zlt::findLastOf(u"a.b", u".", 0), npos);
}

TEST(TextSearch, Delimiters) {
    int count = 0;
    // Counting over the range and then checking the listed characters one by one proves together
    // that no other character below 0x3000 is a delimiter.
    for (char16_t c = 0; c < 0x3000; ++c) count += zlt::isDelimiter(c);
    EXPECT_EQ(count, 22);  // the 21 characters and the zero unit that ends a text
    for (char16_t c : Text(u" \t&'\"()[]=!<>+-/*:,{}")) EXPECT_TRUE(zlt::isDelimiter(c)) << char(c);
    for (char16_t c : Text(u"a_$#.;%Я")) EXPECT_FALSE(zlt::isDelimiter(c));
}

// A token counts only outside quotes and at bracket depth zero. In "a[x=1]=2" the sign at 3 is
// inside the brackets, so the result is 6. With the isolated flag the token must also stand as a
// whole word, so "ANDY AND X" gives 5 instead of 0.
TEST(TextSearch, FindTopLevel) {
    struct Case {
        const char16_t* text;
        const char16_t* token;
        bool isolated;
        size_t expected;
    };
    const Case cases[] = {
        {u"a[x=1]=2", u"=", false, 6},
        {u"'a=b'=c", u"=", false, 5},
        {u"'a''=b'=c", u"=", false, 7},     // a doubled quote does not close the part
        {u"\"a'=\"=c", u"=", false, 5},     // the other quote kind is plain text inside
        {u"'abc=1", u"=", false, npos},     // unclosed quote
        {u"x & 'y", u"&", false, 2},        // found before the unclosed quote
        {u"'y & x", u"&", false, npos},
        {u"ANDY AND X", u"AND", true, 5},
        {u"ANDY AND X", u"AND", false, 0},
        {u"XAND AND", u"AND", true, 5},
        {u"(a AND b) AND c", u"AND", true, 10},
        {u"'x'AND y", u"AND", true, 3},     // right after a quoted part
        {u"a ANDX", u"AND", true, npos},
        {u"a AND", u"AND", true, 2},        // the end of the text ends the word
        {u"a = {x = 1}", u"=", false, 2},
        {u"{x = 1}", u"=", false, npos},
        {u"f(a,b),c", u",", false, 6},
        {u") , x", u",", false, 2},         // a stray closer does not go below zero
        {u"a=", u"=", false, 1},
        {u"ab", u"abc", false, npos},
        {u"", u"=", false, npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zlt::findTopLevel(c.text, c.token, c.isolated), c.expected)
            << show(c.text) << " / " << show(c.token) << (c.isolated ? " (word)" : "");
    // A search from the middle starts its own word and depth counting there.
    EXPECT_EQ(zlt::findTopLevel(u"xAND AND", u"AND", true, 1), 1u);
    // Starting at 1 skips the opening bracket, so the depth is zero and the sign at 2 is found.
    // Starting at 0 would place it inside the bracket.
    EXPECT_EQ(zlt::findTopLevel(u"(a=1", u"=", false, 1), 2u);
}

// The opening position must hold a bracket, otherwise the result is npos, as it is for a position
// past the end. Kinds must nest properly, so "([)]" fails. Quoted brackets are ignored: in
// "[a']'b]" the one at 3 is skipped and 6 is returned.
TEST(TextSearch, MatchingBracket) {
    struct Case {
        const char16_t* text;
        size_t open, expected;
    };
    const Case cases[] = {
        {u"(a(b)c)d", 0, 6}, {u"(a(b)c)d", 2, 4}, {u"[a']'b]", 0, 6},  {u"{a{b}[c]}", 0, 8},
        {u"(a", 0, npos},    {u"([)]", 0, npos},  {u"('a)", 0, npos},  {u"x(y)", 0, npos},
        {u"()", 5, npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zlt::findMatchingBracket(c.text, c.open), c.expected) << show(c.text) << " at " << c.open;
}

// The number of pieces is one more than the number of line breaks, so empty text gives one empty
// piece and a trailing break adds an empty last one.
TEST(TextPieces, SplitLines) {
    using V = std::vector<Text>;
    EXPECT_EQ(zlt::splitLines(u"a\r\n\r\nb"), (V{u"a", u"", u"b"}));
    EXPECT_EQ(zlt::splitLines(u""), (V{u""}));
    EXPECT_EQ(zlt::splitLines(u"a\r\n"), (V{u"a", u""}));
    EXPECT_EQ(zlt::splitLines(u"a\rb\nc"), (V{u"a\rb\nc"}));  // only the pair cuts
    EXPECT_EQ(zlt::splitLines(u"\r\r\n\n"), (V{u"\r", u"\n"}));
}

// Matches are taken from the left without overlap: "aaa" becomes "ba", not "ab". Inserted text is
// not searched again, otherwise replacing "a" with "aa" would never end.
TEST(TextPieces, ReplaceAll) {
    struct Case {
        const char16_t *text, *search, *replacement, *expected;
    };
    const Case cases[] = {
        {u"aaa", u"aa", u"b", u"ba"},     {u"abc", u"x", u"y", u"abc"},
        {u"ab", u"a", u"aa", u"aab"},     {u"xyxy", u"xy", u"", u""},
        {u"a.b.c", u".", u"--", u"a--b--c"}, {u"", u"a", u"b", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zlt::replaceAll(c.text, c.search, c.replacement), Text(c.expected)) << show(c.text);
}

// Valid text survives the round trip, including the emoji, which takes two UTF-16 units and four
// bytes. In the malformed inputs below, each bad byte becomes its own U+FFFD, so the number of
// replacement characters matters.
TEST(TextUtf8, Conversions) {
    const Text mixed = u"Ёж 😀 a\u00E9";
    EXPECT_EQ(zlt::fromUtf8(zlt::toUtf8(mixed)), mixed);
    EXPECT_EQ(zlt::toUtf8(u"\u0416"), "\xD0\x96");
    EXPECT_EQ(zlt::toUtf8(Text(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(zlt::fromUtf8("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(zlt::fromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong form
    EXPECT_EQ(zlt::fromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(zlt::fromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
}

}  // namespace
