// Game code that asks for more memory than there is: the run ends with "Too many
// variables!" (the variable store's error for the same failure) instead of ending the
// process, and the engine goes on working. The test lowers the address space this process
// may use, so that memory runs out soon and for certain.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "errors.h"
#include "zlt.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELNOR_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELNOR_TEST_ASAN 1
#endif

// The address space in use now, in bytes (0 when unknown).
size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Lets this process take at most `extra` more bytes of address space while it lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t extra) {
        getrlimit(RLIMIT_AS, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = addressSpaceInUse() + extra;
        ok_ = addressSpaceInUse() > 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &old_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

TEST(OutOfMemoryTest, CodeThatExhaustsMemoryFailsAndTheEngineGoesOn) {
#ifdef VELNOR_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer needs far more address space than the limit leaves";
#endif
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
            const AddressSpaceLimit limit(size_t{128} << 20);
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
