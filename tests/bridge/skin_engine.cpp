// The skin tests' fixture: engine, game and skin made fresh for every test.
#include "skin_engine.h"

#include "presentation/skin.h"
#include "shell/utils.h"
#include "zlt.h"

namespace contenttest {

void SkinEngineTest::SetUp() {
    ASSERT_TRUE(ZLTInitEngine());
    const std::string game = folder.file("game.zlt");
    ASSERT_TRUE(writeGame(game, "@location Start\nA quiet room.\n"));
    ASSERT_TRUE(ZLTLoadGameWorld(utf8ToWide(game)));
    ASSERT_TRUE(ZLTRestartGame());
    resetSkinDefaults();
    clearSkinChanges();
}

void SkinEngineTest::TearDown() { ZLTReleaseEngine(); }

void SkinEngineTest::run(const std::string& code) {
    ASSERT_TRUE(ZLTExecString(utf8ToWide(code))) << code << ": error " << ZLTGetErrorInfo().code;
}

}  // namespace contenttest
