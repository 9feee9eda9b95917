// The bridge scenario fixture: configuration, library thread, dispatcher and recorded page.
#include "scenario.h"

#include <stdlib.h>

#include "bridge/exchange.h"
#include "bridge/libthread.h"
#include "player/config.h"
#include "player/utils.h"

namespace contenttest {

bool RecordedPage::callPageFunction(const std::string& name, const PageValue& argument) {
    calls.push_back({name, argument});
    return true;
}

std::string keysOf(const PageValue& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) out += (out.empty() ? "" : " ") + it.key();
    return out;
}

std::string BridgeScenario::gameFolder() const { return toBackslashes((folder.path() / "game").string()); }
std::string BridgeScenario::saveFolder() const { return toBackslashes((folder.path() / "saves" / "game").string()); }

void BridgeScenario::SetUp() {
    // Sounds go to SDL's disk driver, into the test's own folder.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.file("audio.raw").c_str(), 1);
    std::filesystem::create_directories(folder.path() / "game");
    ASSERT_TRUE(initConfigLock());
    setString(contentPath, gameFolder());
    setString(saveDir, saveFolder());
    setInt(saveSlotCount, 5);
    setPageView(&page);
    setUiWakeup([this] {
        std::lock_guard<std::mutex> lock(wakeLock_);
        woken_ = true;
        wake_.notify_one();
    });
    dispatcher.bindJsMethods(kObject);
    StartLibThread();
}

void BridgeScenario::TearDown() {
    if (isGameRunning()) stopGame();
    StopLibThread();
    setUiWakeup(nullptr);
    setPageView(nullptr);
    destroyConfigLock();
}

void BridgeScenario::call(const std::string& method, PageValue arguments) {
    dispatcher.onMethodCall(kObject, method, arguments);
}

bool BridgeScenario::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        onUpdate();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::unique_lock<std::mutex> lock(wakeLock_);
        wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken_; });
        woken_ = false;
    }
}

bool BridgeScenario::waitIdle(std::chrono::milliseconds limit) {
    // The readiness check consumes the signal; it is given back, so that the next request
    // finds the library thread idle as it is.
    return pumpUntil(
        [] {
            if (!checkForSingleEvent(evLibIsReady)) return false;
            runSyncEvent(evLibIsReady);
            return true;
        },
        limit);
}

const PageCall* BridgeScenario::waitForCall(const std::string& name, size_t from,
                                            std::chrono::milliseconds limit) {
    const PageCall* found = nullptr;
    pumpUntil(
        [&] {
            for (size_t i = from; i < page.calls.size(); ++i)
                if (page.calls[i].name == name) return (found = &page.calls[i]) != nullptr;
            return false;
        },
        limit);
    return found;
}

void BridgeScenario::pumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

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
    std::vector<PageCall> out;
    for (size_t i = from; i < page.calls.size(); ++i)
        if (page.calls[i].name == name) out.push_back(page.calls[i]);
    return out;
}

}  // namespace contenttest
