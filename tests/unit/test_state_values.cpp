// Saved states keep every element exactly: numbers of any size and sign, and texts that hold
// line breaks, tabs or the code units next to the character shift.
#include <gtest/gtest.h>

#include <vector>

#include "state.h"
#include "test_support.h"
#include "variables.h"
#include "zlt.h"

namespace {

using zlt::Text;

class StateValuesTest : public zlttest::GameFolderTest {
protected:
    StateValuesTest() : GameFolderTest("statevalues") {}
};

// All values go into one array: six numbers, then eleven texts, then one more number. The check
// after loading walks the same lists in the same order, so a shifted, merged or dropped element
// shows up at its own index.
TEST_F(StateValuesTest, ElementsComeBackAsTheyWere) {
    // The lowest value is written as a subtraction because 2147483648 on its own does not fit an
    // int.
    const int32_t numbers[] = {0, 7, -1, 12345678, 2147483647, -2147483647 - 1};
    // Texts that look like numbers must come back as texts, with their outer spaces kept.
    const std::vector<Text> texts = {
        Text(u"plain"), Text(u"a\rb"), Text(u"x\ny"), Text(u"\r\n"), Text(u"\t"),
        Text(u"\u0009\u0008\u000A"), Text(u"\uFFF7\uFFFF"), Text(u"  12  "), Text(u"-42"),
        Text(u"9999999999999"), Text(u"long text that needs memory of its own"),
    };
    startGame({{u"start", u"", u""}});
    zlt::Variable* v = zlt::findVariable(u"V", true);
    ASSERT_NE(v, nullptr);
    int32_t i = 0;
    for (const int32_t n : numbers) zlt::writeElement(*v, i++, zlt::Variant::num(n));
    for (const Text& t : texts) zlt::writeElement(*v, i++, zlt::Variant::str(t));
    // The index is not advanced here, so it stays at 17 and the expected count below is 18.
    zlt::writeElement(*v, i, zlt::Variant::num(5));  // a last element with no text

    ASSERT_TRUE(ZLTSaveGame(upath("v.sav"), false));
    ASSERT_TRUE(ZLTRestartGame());
    // An empty V after the restart shows that the values checked below come from the save, not
    // from memory.
    ASSERT_EQ(zlt::findVariable(u"V", false)->count(), 0);
    ASSERT_TRUE(ZLTOpenSavedGame(upath("v.sav"), false)) << "error " << zlt::eng.errorCode;

    const zlt::Variable* back = zlt::findVariable(u"V", false);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count(), i + 1);
    const auto& elements = back->content.elements;
    i = 0;
    for (const int32_t n : numbers) {
        EXPECT_EQ(elements[i].number, n);
        EXPECT_FALSE(elements[i].text) << "element " << i;
        ++i;
    }
    for (const Text& t : texts) {
        // This must stop the test on a missing text, because the next line dereferences it.
        ASSERT_TRUE(elements[i].text) << "element " << i;
        EXPECT_EQ(*elements[i].text, t) << "element " << i;
        ++i;
    }
    EXPECT_EQ(elements[i].number, 5);
    EXPECT_FALSE(elements[i].text);
}

}  // namespace
