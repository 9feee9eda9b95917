// How often the page is loaded again after crashes of its web process.
#include <gtest/gtest.h>

#include <vector>

#include "pagecrash.h"

using namespace std::chrono_literals;

// Each case feeds a fresh PageCrashLimit its crash times and compares every answer of
// allowReload(), then gaveUp(). The times are passed in, so nothing here waits.
TEST(PageCrashLimit, TheThirdCrashWithinAMinuteEndsTheReloadsForGood) {
    const struct {
        const char* name;
        std::vector<std::chrono::seconds> crashes;  // since the first
        std::vector<bool> reloads;
    } cases[] = {
        {"three at once", {0s, 1s, 2s}, {true, true, false}},
        {"the third just inside the minute", {0s, 30s, 59s}, {true, true, false}},
        {"the first has left the minute", {0s, 30s, 60s, 70s}, {true, true, true, false}},
        {"far apart", {0s, 61s, 122s, 183s, 244s}, {true, true, true, true, true}},
        {"after giving up, never again", {0s, 1s, 2s, 300s, 900s}, {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        PageCrashLimit limit;
        const auto start = PageCrashLimit::Clock::time_point() + 1000s;
        std::vector<bool> got;
        // With crashes at 0, 30, 60 and 70 seconds, the first no longer counts at 60, but at 70
        // those at 30 and 60 still do, so the reload is refused.
        for (const auto crash : c.crashes) got.push_back(limit.allowReload(start + crash));
        EXPECT_EQ(got, c.reloads) << c.name;
        // The last answer is enough, since a refusal is final.
        EXPECT_EQ(limit.gaveUp(), !c.reloads.back()) << c.name;
    }
}
