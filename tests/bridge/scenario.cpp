// The bridge scenario fixture: configuration, library thread, dispatcher and recording page.
#include "scenario.h"

#include <stdlib.h>

#include "app/mixersound.h"
#include "exchange.h"
#include "libthread.h"
#include "shell/config.h"
#include "shell/utils.h"

namespace contenttest {

std::string keysOf(const PageValue& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) out += (out.empty() ? "" : " ") + it.key();
    return out;
}

std::string BridgeScenario::gameFolder() const { return toBackslashes((folder.path() / "game").string()); }
std::string BridgeScenario::saveFolder() const {
    return toBackslashes((folder.path() / "saves" / "game").string());
}

void BridgeScenario::SetUp() {
    // Sounds go to SDL's disk driver, into the test's own folder.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.file("audio.raw").c_str(), 1);
    static MixerSound sound;  // the sound module, wired as the program wires it
    setGameSound(&sound);
    std::filesystem::create_directories(folder.path() / "game");
    ASSERT_TRUE(initConfigLock());
    setString(contentPath, gameFolder());
    setString(saveDir, saveFolder());
    setInt(saveSlotCount, 5);
    setBool(soundCacheEnabled, false);
    setPageView(&page);
    dispatcher.bindJsMethods(kObject);
    StartLibThread();
}

void BridgeScenario::TearDown() {
    // The library thread ends only when idle: a counter run may be in progress.
    if (waitIdle() && isGameRunning()) stopGame();
    EXPECT_TRUE(waitIdle());
    EXPECT_TRUE(loop.stopLibThread());
    setPageView(nullptr);
    destroyConfigLock();
}

void BridgeScenario::call(const std::string& method, PageValue arguments) {
    page.callMethod(method, std::move(arguments));
}

bool BridgeScenario::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return loop.runUntil(done, limit);
}

bool BridgeScenario::waitIdle(std::chrono::milliseconds limit) {
    // Idle: no start kept for later, no stop under way, and the library thread ready. The
    // readiness check consumes the signal; it is given back, so that the next request finds
    // the library thread idle as it is.
    return pumpUntil(
        [] {
            if (startIsKept() || stopIsPending()) return false;
            if (!checkForSingleEvent(evLibIsReady)) return false;
            runSyncEvent(evLibIsReady);
            return true;
        },
        limit);
}

std::optional<PageCall> BridgeScenario::waitForCall(const std::string& name, size_t from,
                                                    std::chrono::milliseconds limit) {
    std::optional<PageCall> found;
    pumpUntil(
        [&] {
            const auto sent = callsTo(name, from);
            if (!sent.empty()) found = sent.front();
            return found.has_value();
        },
        limit);
    return found;
}

void BridgeScenario::pumpFor(std::chrono::milliseconds span) { loop.runFor(span); }

void BridgeScenario::startGame(const std::string& source) {
    const std::string game = (folder.path() / "game" / "game.zlt").string();
    ASSERT_TRUE(writeGame(game, source));
    setString(gameFilePath, toBackslashes(game));
    call("restartGame");
    ASSERT_TRUE(waitIdle());
}

void BridgeScenario::runCode(const std::string& code) {
    ASSERT_TRUE(waitIdle());
    executeCode(code);
    ASSERT_TRUE(waitIdle());
}

std::vector<PageCall> BridgeScenario::callsTo(const std::string& name, size_t from) const {
    const auto all = page.calls();
    std::vector<PageCall> out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].function == name) out.push_back(all[i]);
    return out;
}

}  // namespace contenttest
