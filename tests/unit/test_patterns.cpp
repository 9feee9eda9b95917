// The regular-expression cache: which entry each compiled pattern goes to, hits that
// compile nothing, refused patterns that are never stored; and the three matching
// operations over UTF-16 texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "patterns.h"

using namespace zlt;

namespace {

class RegexCache : public ::testing::Test {
protected:
    void SetUp() override {
        resetError();
        clearRegexCache();
    }
    void TearDown() override {
        clearRegexCache();
        resetError();
    }

    // The pattern text held by entry i, or "<empty>".
    static std::u16string entryText(int i) {
        const RegexCacheEntry& e = eng.regexCache[static_cast<size_t>(i)];
        EXPECT_EQ(e.pattern.has_value(), e.compiled != nullptr) << "entry " << i;
        return e.pattern ? *e.pattern : u"<empty>";
    }

    static std::u16string numbered(int i) { return u"p" + std::u16string(1, char16_t(u'a' + i)); }
};

TEST_F(RegexCache, FillsInOrderThenReplacesTheOldestInsertion) {
    std::vector<CompiledPattern*> first;
    for (int i = 0; i < REGEX_CACHE_SIZE; ++i) {
        CompiledPattern* c = compilePattern(numbered(i));
        ASSERT_NE(c, nullptr);
        first.push_back(c);
    }
    for (int i = 0; i < REGEX_CACHE_SIZE; ++i) EXPECT_EQ(entryText(i), numbered(i));
    EXPECT_EQ(eng.regexCursor, 0);

    // Hits hand back the stored pattern and move nothing, however often they happen.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(compilePattern(numbered(0)), first[0]);
    EXPECT_EQ(compilePattern(numbered(9)), first[9]);
    EXPECT_EQ(eng.regexCursor, 0);

    // The eleventh pattern replaces the first even though the first was used most.
    CompiledPattern* eleventh = compilePattern(numbered(10));
    ASSERT_NE(eleventh, nullptr);
    EXPECT_EQ(entryText(0), numbered(10));
    EXPECT_EQ(eng.regexCursor, 1);
    EXPECT_EQ(compilePattern(numbered(10)), eleventh);

    // The first pattern is compiled anew and replaces the second.
    CompiledPattern* again = compilePattern(numbered(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(entryText(1), numbered(0));
    EXPECT_EQ(entryText(0), numbered(10));
    for (int i = 2; i < REGEX_CACHE_SIZE; ++i) EXPECT_EQ(entryText(i), numbered(i));
    EXPECT_EQ(eng.regexCursor, 2);
    EXPECT_TRUE(matchWhole(again, u"pa"));

    // After entry 9 the cursor wraps to 0.
    for (int i = 11; i < 19; ++i) ASSERT_NE(compilePattern(numbered(i)), nullptr);
    EXPECT_EQ(entryText(9), numbered(18));
    EXPECT_EQ(eng.regexCursor, 0);
    EXPECT_EQ(failed(), false);
}

TEST_F(RegexCache, PatternTextsCompareCaseSensitively) {
    CompiledPattern* lower = compilePattern(u"abc");
    CompiledPattern* upper = compilePattern(u"ABC");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(entryText(0), u"abc");
    EXPECT_EQ(entryText(1), u"ABC");
    EXPECT_EQ(entryText(2), u"<empty>");
    EXPECT_EQ(eng.regexCursor, 2);
    EXPECT_TRUE(matchWhole(upper, u"ABC"));
    EXPECT_FALSE(matchWhole(upper, u"abc"));
}

TEST_F(RegexCache, RefusedPatternFailsEveryTimeAndIsNotStored) {
    ASSERT_NE(compilePattern(u"a"), nullptr);
    const char16_t* const refused[] = {u"(", u"(", u"[a", u"a)", u"x{2,1}"};
    for (const char16_t* bad : refused) {
        resetError();
        EXPECT_EQ(compilePattern(bad), nullptr) << "pattern #" << (&bad - refused);
        EXPECT_EQ(eng.errorCode, ERR_REGEX);
        EXPECT_EQ(entryText(1), u"<empty>");
        EXPECT_EQ(eng.regexCursor, 1);
    }
    EXPECT_EQ(entryText(0), u"a");

    // The first error wins: a refused pattern does not overwrite a pending error.
    resetError();
    setError(ERR_TYPE_MISMATCH);
    EXPECT_EQ(compilePattern(u"("), nullptr);
    EXPECT_EQ(eng.errorCode, ERR_TYPE_MISMATCH);
}

TEST_F(RegexCache, ClearFreesEveryEntryAndResetsTheCursor) {
    for (int i = 0; i < 12; ++i) ASSERT_NE(compilePattern(numbered(i)), nullptr);
    clearRegexCache();
    for (int i = 0; i < REGEX_CACHE_SIZE; ++i) EXPECT_EQ(entryText(i), u"<empty>");
    EXPECT_EQ(eng.regexCursor, 0);
    ASSERT_NE(compilePattern(numbered(5)), nullptr);
    EXPECT_EQ(entryText(0), numbered(5));
}

struct WholeCase {
    const char16_t* pattern;
    const char16_t* text;
    bool matches;
};

TEST_F(RegexCache, MatchWholeIsAnchoredAndCoversTheText) {
    const WholeCase cases[] = {
        {u"a+", u"aaa", true},
        {u"a+", u"aab", false},
        {u"", u"", true},
        {u"", u"x", false},
        {u"b", u"ab", false},          // anchored at the first code unit
        {u"\\d+", u"ab12", false},
        {u"(?i)abc", u"ABC", true},
        {u"\u0431+", u"\u0431\u0431", true},  // Cyrillic, one code unit each
        {u".", u"\U0001F600", true},          // the library reads a surrogate pair as one
        {u"..", u"\U0001F600", false},        // character, and the length is two code units
    };
    for (const WholeCase& c : cases) {
        resetError();
        CompiledPattern* p = compilePattern(c.pattern);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(matchWhole(p, c.text), c.matches)
            << "pattern #" << (&c - cases);
    }
}

struct FindCase {
    const char16_t* pattern;
    const char16_t* text;
    int32_t group;
    const char16_t* found;  // findGroupText
    int32_t position;       // findGroupPosition
};

TEST_F(RegexCache, FindGroupGivesTheFirstMatchOrOneOfItsGroups) {
    const FindCase cases[] = {
        {u"b", u"abc", 0, u"b", 2},
        {u"x", u"abc", 0, u"", 0},
        {u"\\d+", u"ab12", 0, u"12", 3},
        {u"\\d+", u"ab12", -4, u"12", 3},               // negative group counts as 0
        {u"(x)?b", u"ab", 1, u"", 0},                   // group that took no part
        {u"(x)?b", u"ab", 0, u"b", 2},
        {u"a", u"ab", 1, u"", 0},                       // group beyond the pattern's groups
        {u"([a-z]+)(\\d+)", u"--ab12cd34", 2, u"12", 5},
        {u"(?<k>\\w+)=(?<v>\\w+)", u"key=val", 2, u"val", 5},
        {u"", u"abc", 0, u"", 1},                       // empty match at the start
        {u"c", u"", 0, u"", 0},
        {u"\u0432", u"\u0430\u0431\u0432", 0, u"\u0432", 3},
        {u"x", u"\U0001F600x", 0, u"x", 3},             // offsets in code units, not characters
    };
    for (const FindCase& c : cases) {
        resetError();
        CompiledPattern* p = compilePattern(c.pattern);
        ASSERT_NE(p, nullptr);
        const auto at = "case #" + std::to_string(&c - cases);
        EXPECT_EQ(findGroupText(p, c.text, c.group), std::u16string(c.found)) << at;
        EXPECT_EQ(findGroupPosition(p, c.text, c.group), c.position) << at;
    }
}

}  // namespace
