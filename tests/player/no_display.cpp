// The shell's unit tests read every message box as its line on standard error: a box must
// never become a dialog that waits for a click, even when the tests are started from a
// desktop session. So the process forgets its display before the first test.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class NoDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
};

[[maybe_unused]] ::testing::Environment* const noDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

}  // namespace
