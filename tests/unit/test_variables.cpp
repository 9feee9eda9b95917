// The variable store's bucket hash and its 50-name limit, and hostile expression texts of a
// megabyte that must end in their error instead of bringing the engine down.
#include <gtest/gtest.h>

#include <set>

#include "assign.h"
#include "errors.h"
#include "expr.h"
#include "state.h"
#include "variables.h"

using zlt::eng;
using zlt::Text;

namespace {

class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override { zlt::initEngine(); }
    void TearDown() override { zlt::shutdownEngine(); }
};

Text repeat(const Text& piece, size_t times) {
    Text t;
    t.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) t += piece;
    return t;
}

TEST_F(VariablesTest, SlotIsTheBucketOfTheUpperCasedName) {
    // Buckets worked out by hand from the permutation table; a fresh table puts each name
    // in the first slot of its bucket.
    const struct {
        const char16_t* name;
        int bucket;
    } cases[] = {
        {u"a", 68}, {u"$A", 68}, {u"ab", 43}, {u"Args", 58}, {u"$result", 48}, {u"\u044f", 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zlt::toUtf8(c.name));
        zlt::Variable* v = zlt::findVariable(c.name, true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(zlt::slotNumber(v), c.bucket * zlt::VAR_BUCKET_SLOTS);
    }
    // Only the low byte of a code unit counts: U+042F and '/' share a bucket.
    EXPECT_EQ(zlt::pearsonHash(u"\u042f"), zlt::pearsonHash(u"/"));
}

TEST_F(VariablesTest, HashTableIsAPermutation) {
    std::set<int> seen;
    for (int c = 0; c < 256; ++c) seen.insert(zlt::pearsonHash(Text(1, static_cast<char16_t>(c))));
    EXPECT_EQ(seen.size(), 256u);
}

TEST_F(VariablesTest, FiftyFirstNameOfABucketIsRefusedEvenForReading) {
    std::vector<Text> names;
    const uint8_t bucket = zlt::pearsonHash(u"N0");
    for (int i = 0; names.size() < 51; ++i) {
        Text name = u"N" + zlt::numberToText(i);
        if (zlt::pearsonHash(name) == bucket) names.push_back(name);
    }
    for (size_t i = 0; i < 50; ++i) {
        zlt::Variable* v = zlt::findVariable(names[i], true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(zlt::slotNumber(v), bucket * zlt::VAR_BUCKET_SLOTS + static_cast<int>(i));
    }
    EXPECT_EQ(zlt::findVariable(names[50], true), nullptr);
    EXPECT_EQ(eng.errorCode, zlt::ERR_TOO_MANY_VARIABLES);

    zlt::resetError();
    zlt::evaluateExpression(names[50] + u" + 1");
    EXPECT_EQ(eng.errorCode, zlt::ERR_TOO_MANY_VARIABLES);

    // Emptying a variable keeps its name and slot; only clearing the store frees them.
    zlt::resetError();
    zlt::emptyVariable(*zlt::findVariable(names[0], false));
    EXPECT_EQ(zlt::findVariable(names[50], true), nullptr);
    zlt::resetError();
    zlt::clearAllVariables();
    zlt::Variable* v = zlt::findVariable(names[50], true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(zlt::slotNumber(v), bucket * zlt::VAR_BUCKET_SLOTS);
}

TEST_F(VariablesTest, MegabyteLinesEndInTheirError) {
    const size_t MB = 1u << 20;
    const struct {
        const char* what;
        Text text;
        int32_t error;
    } cases[] = {
        {"opening brackets", Text(MB, u'('), zlt::ERR_STACK_OVERFLOW},
        {"negations", Text(MB, u'-') + u"1", zlt::ERR_STACK_OVERFLOW},
        {"closing brackets", Text(MB, u')'), zlt::ERR_SYNTAX},
        {"one long sum", repeat(u"1+", MB / 2) + u"1", zlt::ERR_TOO_MANY_ITEMS},
        {"unclosed quote", u"'" + Text(MB, u'x'), zlt::ERR_QUOTE_NOT_FOUND},
        {"unclosed brace", u"{" + Text(MB, u'x'), zlt::ERR_QUOTE_NOT_FOUND},
        {"unclosed indices", repeat(u"a[", MB / 2), zlt::ERR_BRACKET_NOT_FOUND},
        // Each level scans the rest of the line for its bracket, so a shorter line suffices
        // to go far past the nesting limit.
        {"nested indices", repeat(u"a[", MB / 32) + u"1" + Text(MB / 32, u']'), zlt::ERR_STACK_OVERFLOW},
        {"nested subexpressions", repeat(u"'<<", MB / 3), zlt::ERR_BRACKET_NOT_FOUND},
        {"one long name", Text(MB, u'x'), 0},
        {"one long number", Text(MB, u'9'), 0},
        {"one long literal", u"'" + Text(MB, u'x') + u"'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zlt::resetError();
        zlt::evaluateExpression(c.text);
        EXPECT_EQ(eng.errorCode, c.error);
        EXPECT_EQ(eng.callDepth, 0);
    }

    zlt::resetError();
    EXPECT_EQ(zlt::evaluateExpression(Text(MB, u'9')).number, 2147483647);
    EXPECT_EQ(zlt::evaluateExpression(u"'" + Text(MB, u'x') + u"'").text.size(), MB);
}

TEST_F(VariablesTest, IndexBeyondMemoryIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation";
#endif
    zlt::runAssignment(u"a[2147483647] = 1");
    EXPECT_EQ(eng.errorCode, zlt::ERR_TOO_MANY_VARIABLES);
    EXPECT_EQ(zlt::findVariable(u"a", false)->count(), 0);
}

}  // namespace
