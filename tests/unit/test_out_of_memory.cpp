// Game code that asks for more memory than there is: the run ends with "Too many
// variables!" (the variable store's error for the same failure) instead of ending the
// process, and the engine goes on working. The test lowers the address space this process
// may use, so that memory runs out soon and for certain.
#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "test_support.h"
#include "zlt.h"

namespace {

TEST(OutOfMemoryTest, CodeThatExhaustsMemoryFailsAndTheEngineGoesOn) {
    if (zlttest::kUnderSanitizer) GTEST_SKIP() << "the sanitizers need far more address space than the limit leaves";
    struct Case {
        const char* what;
        const char16_t* code;
    };
    const Case cases[] = {
        {"a text doubled without end", u"$s = 'xxxxxxxxxxxxxxxx' & FOR i = 1 TO 40: $s = $s + $s"},
        {"a text grown by REPLACE", u"$s = 'xxxxxxxxxxxxxxxx' & FOR i = 1 TO 40: $s = REPLACE($s, 'x', 'xx')"},
        {"a main text appended to without end",
         u"$s = 'xxxxxxxxxxxxxxxx' & FOR i = 1 TO 16: $s = $s + $s\r\nFOR i = 1 TO 100000: *P $s"},
        {"an element far beyond memory", u"a[40000000] = 1"},
    };
    ZLTInitEngine();
    ASSERT_TRUE(ZLTExecString(u"x = 1")) << "the engine runs code without a game";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const zlttest::AddressSpaceLimit limit(size_t{128} << 20);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(ZLTExecString(c.code));
            EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_TOO_MANY_VARIABLES);
        }
        // Clears what the run left and goes on as before.
        EXPECT_TRUE(ZLTExecString(u"KILLVAR & CLS & $t = 'after' & n = LEN($t)"));
        int32_t n = 0;
        const char16_t* text = nullptr;
        EXPECT_TRUE(ZLTReadVariable(u"n", 0, &n, &text));
        EXPECT_EQ(n, 5);
    }
    ZLTReleaseEngine();
}

}  // namespace
