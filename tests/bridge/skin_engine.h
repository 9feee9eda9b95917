// A fixture for the skin and page-text tests: a fresh engine running a one-location game, and
// the skin at its defaults with no marks, before every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "content_support.h"

namespace contenttest {

class SkinEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs one line of game code; the test fails when the engine reports an error.
    void run(const std::string& code);

    TempFolder folder;
};

}  // namespace contenttest
