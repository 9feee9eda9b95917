// Page values: repaired UTF-8, property order, and the script's conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pagevalue.h"

// Repair puts one U+FFFD (EF BF BD) for each bad byte, not one per broken sequence: the cut E2 82
// gives two marks and the three-byte surrogate gives three. Valid text of any length passes
// unchanged. The literal "a\xFF" "b" is split because b is a hex digit and would otherwise join
// the escape.
TEST(PageValue, InvalidUtf8IsReplacedAndTheValueDumps) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8"},       // "При"
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                              // stray byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                         // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // UTF-16 surrogate
        {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},                   // cut sequence
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                         // four bytes
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
    };
    for (const Case& c : cases) {
        const PageValue value = pageString(c.input);
        EXPECT_EQ(value.get<std::string>(), c.expected) << c.input;
        EXPECT_NO_THROW((void)value.dump());
    }
}

// Properties come out in the order of insertion; sorted by name, `acts` would come first.
TEST(PageValue, ObjectsKeepTheOrderOfTheirProperties) {
    PageValue object = PageValue::object();
    object["skin"] = 1;
    object["main"] = "m";
    object["acts"] = PageValue::array();
    object["js"] = "j";
    EXPECT_EQ(object.dump(), R"({"skin":1,"main":"m","acts":[],"js":"j"})");
}

// Numbers are cut toward zero, then wrapped modulo 2^32 into the signed range: 4294967297 is 2^32
// + 1 and gives 1, while 2147483648 is 2^31 and gives -2147483648. Strings are trimmed and must be
// numeric as a whole, so "12abc" gives 0 and not 12. Whatever has no finite number gives 0.
TEST(PageValue, ToIntegerAsTheScriptConverts) {
    const std::pair<PageValue, int32_t> cases[] = {
        {3, 3},
        {-7, -7},
        {2.9, 2},
        {-2.9, -2},
        {4294967297.0, 1},           // modulo 2^32
        {2147483648.0, -2147483648},
        {int64_t{4294967301}, 5},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {"12", 12},
        {"  -4.5 ", -4},
        {"0x1F", 31},
        {"1e3", 1000},
        {".5", 0},
        {"", 0},
        {"   ", 0},
        {"12abc", 0},
        {"abc", 0},
        {"0x", 0},
        {"1e400", 0},                // Infinity
        {"Infinity", 0},
        {true, 1},
        {false, 0},
        {nullptr, 0},
        {PageValue::array(), 0},
        {PageValue::object(), 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(pageToInteger(value), expected) << value.dump();
    }
}

// Only the empty string is false among strings, so "0" and "false" are true, unlike the number 0.
// Arrays and objects are true even when empty.
TEST(PageValue, ToBooleanAsTheScriptConverts) {
    const std::pair<PageValue, bool> cases[] = {
        {true, true},   {false, false}, {1, true},           {0, false},
        {0.0, false},   {-0.5, true},   {std::nan(""), false}, {"", false},
        {"0", true},    {"false", true}, {nullptr, false},   {PageValue::array(), true},
        {PageValue::object(), true},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(pageToBoolean(value), expected) << value.dump();
    }
}

// Numbers switch to exponent form at 1e21 and below 0.000001: 1e-7 keeps its exponent while
// 0.000001 is written out. Whole doubles lose their fraction and negative zero its sign. Null
// becomes empty text, not "null", also inside an array, hence the trailing comma in "1,a,".
TEST(PageValue, ToStringAsTheScriptConverts) {
    const std::pair<PageValue, std::string> cases[] = {
        {"text", "text"},
        {"", ""},
        {42, "42"},
        {-3, "-3"},
        {1.5, "1.5"},
        {2.0, "2"},
        {0.1, "0.1"},
        {-0.0, "0"},
        {1e21, "1e+21"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {1.25e-10, "1.25e-10"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {true, "true"},
        {false, "false"},
        {nullptr, ""},
        {PageValue::array({1, "a", nullptr}), "1,a,"},
        {PageValue::object(), "[object Object]"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(pageToString(value), expected) << value.dump();
    }
}
