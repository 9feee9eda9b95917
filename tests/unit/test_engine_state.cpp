// The engine's state record: the error record (first error wins), the message table, the
// start values after initialisation, clearing an empty world, and the random generator.
#include <gtest/gtest.h>

#include <algorithm>

#include "errors.h"
#include "state.h"

using zlt::eng;

namespace {

class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { zlt::initEngine(); }
    void TearDown() override { zlt::shutdownEngine(); }
};

TEST_F(EngineStateTest, FirstErrorWins) {
    eng.runLocation = 3;
    eng.runAction = 1;
    eng.runLine = 7;
    zlt::setError(zlt::ERR_TYPE_MISMATCH);
    eng.runLocation = 4;
    eng.runAction = -1;
    eng.runLine = 9;
    zlt::setError(zlt::ERR_SYNTAX);
    EXPECT_TRUE(zlt::failed());
    EXPECT_EQ(eng.errorCode, 101);
    EXPECT_EQ(eng.errorLocation, 3);
    EXPECT_EQ(eng.errorAction, 1);
    EXPECT_EQ(eng.errorLine, 7);

    const uint32_t jc = eng.jumpCounter;
    EXPECT_TRUE(zlt::stopped(jc));
    zlt::resetError();
    EXPECT_FALSE(zlt::stopped(jc));
    EXPECT_EQ(eng.errorLocation, -1);
    EXPECT_EQ(eng.errorAction, -1);
    EXPECT_EQ(eng.errorLine, 0);
    ++eng.jumpCounter;
    EXPECT_TRUE(zlt::stopped(jc));
}

TEST_F(EngineStateTest, PrepareExecutionClearsErrorAndFlags) {
    zlt::setError(zlt::ERR_SYNTAX);
    eng.mainTextChanged = eng.statTextChanged = eng.actionsChanged = eng.objectsChanged = true;
    zlt::prepareExecution();
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_FALSE(eng.mainTextChanged || eng.statTextChanged || eng.actionsChanged || eng.objectsChanged);
}

TEST_F(EngineStateTest, ErrorMessages) {
    const std::pair<int32_t, const char16_t*> cases[] = {
        {100, u"Division by zero!"},        {105, u"Can't load file!"},
        {114, u"Incorrect variable's name!"}, {120, u"Incorrect arguments' count!"},
        {126, u"[to] not found!"},          {99, u"Unknown error!"},
        {127, u"Unknown error!"},           {0, u"Unknown error!"},
        {200, u"Interrupted!"},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(zlt::Text(zlt::errorDescription(code)), message) << code;
}

TEST_F(EngineStateTest, StartValues) {
    EXPECT_EQ(eng.jumpCounter, 0u);
    EXPECT_FALSE(eng.loadedGamePath.has_value());
    EXPECT_TRUE(eng.gameDirectory.empty());
    EXPECT_EQ(eng.gameChecksum, 0);
    EXPECT_EQ(eng.currentLocation, -1);
    EXPECT_EQ(eng.runLocation, -1);
    EXPECT_EQ(eng.runAction, -1);
    EXPECT_TRUE(eng.locations.empty());
    EXPECT_TRUE(eng.includedFiles.empty());
    EXPECT_EQ(eng.counterInterval, 0);
    EXPECT_TRUE(eng.showActions && eng.showObjects && eng.showStat && eng.showInput);
    EXPECT_EQ(eng.selectedAction, -1);
    EXPECT_EQ(eng.selectedObject, -1);
    // The slot table is made when a name is first looked up and then kept, so a process that
    // ran code before holds it; either way no variable exists.
    EXPECT_TRUE(eng.variables.empty() || eng.variables.size() == static_cast<size_t>(zlt::VAR_SLOTS));
    EXPECT_TRUE(std::all_of(eng.variables.begin(), eng.variables.end(),
                            [](const zlt::Variable& v) { return v.isFree() && v.content.empty(); }));
    EXPECT_FALSE(eng.mainText.has_value());
}

TEST_F(EngineStateTest, ClearingAnEmptyWorldChangesNothingVisible) {
    eng.mainText = zlt::Text();  // present but empty: freeing it is no change
    zlt::prepareExecution();
    zlt::clearWorld();
    EXPECT_FALSE(eng.mainTextChanged || eng.statTextChanged || eng.actionsChanged || eng.objectsChanged);
    EXPECT_FALSE(eng.mainText.has_value());

    eng.statText = zlt::Text(u"x");
    zlt::clearWorld();
    EXPECT_TRUE(eng.statTextChanged);
    EXPECT_FALSE(eng.statText.has_value());
}

TEST_F(EngineStateTest, RandomFromSeedZero) {
    // Expected values come from a separate re-implementation of the generator (a few lines
    // of Python following the seeding and drawing steps), run once by hand.
    const int32_t expected[] = {1944745355, 888570629, 1789333887, 1081086764, 1929241069,
                                781662950,  760080381, 262778615,  597461132,  340673194};
    zlt::seedRandom(0);
    for (int32_t e : expected) EXPECT_EQ(zlt::nextRandom(), e);

    zlt::seedRandom(12345);
    std::vector<int32_t> first;
    for (int i = 0; i < 100; ++i) first.push_back(zlt::nextRandom());
    zlt::seedRandom(12345);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(zlt::nextRandom(), first[static_cast<size_t>(i)]);

    zlt::seedRandom(0xFFFFFFFFu);
    bool sawHigh = false;
    for (int i = 0; i < 100000; ++i) {
        const int32_t r = zlt::nextRandom();
        ASSERT_GE(r, 0);
        sawHigh |= r > 0x40000000;
    }
    EXPECT_TRUE(sawHigh);
}

}  // namespace
