/*
 * Runs the library thread on one test game and drives it from the test thread, which plays the UI
 * thread. Set-up fills the configuration, wires reporter, clock, dispatcher and page, and starts
 * the thread last; tear-down ends the thread before it unhooks them. Requests go out through the
 * page, and their effects are read back from its recorded calls.
 */
#include "libthread_fixture.h"

#include "exchange.h"
#include "libthread.h"
#include "shell/config.h"
#include "shell/report.h"
#include "syncstate.h"

LibThreadFixture::LibThreadFixture(std::string game, std::shared_ptr<ManualClock> manualClock)
    : clock(std::move(manualClock)), game_(std::move(game)) {}

void LibThreadFixture::SetUp() {
    initConfigLock();
    setString(gameFilePath, std::string(BRIDGE_GAMES_DIR) + "/" + game_);
    setString(saveDir, testing::TempDir() + "bridge-no-saves-" + game_);
    setInt(saveSlotCount, 5);
    setString(contentPath, BRIDGE_GAMES_DIR);
    setBool(soundCacheEnabled, false);
    setReporter([this](const std::string& text, const std::string&) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
    });
    if (clock) setBridgeClock(clock);
    dispatcher.bindJsMethods(1);
    setPageView(&page);
    ui = std::make_unique<UiLoop>();
    StartLibThread();
}

void LibThreadFixture::TearDown() {
    EXPECT_TRUE(ui->stopLibThread()) << "the library thread did not end";
    EXPECT_EQ(syncTable(), nullptr);
    ui.reset();
    setPageView(nullptr);
    setBridgeClock(nullptr);
    setReporter(nullptr);
}

bool LibThreadFixture::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ui->runUntil(done, limit);
}

void LibThreadFixture::click(int action) { page.callMethod("executeAction", PageValue::array({action})); }

// The condition is tested before each request, so nothing more is sent once it holds. The request
// may go out several times and has to bear repeating.
bool LibThreadFixture::until(const std::function<void()>& request, const std::function<bool()>& done) {
    return ui->runUntil([&] {
        if (done()) return true;
        request();
        return false;
    });
}

bool LibThreadFixture::clickUntil(int action, const std::function<bool()>& done) {
    return until([&] { click(action); }, done);
}

// Counts calls, not occurrences, and matches substrings: "click 1" is also found in "click 101".
size_t LibThreadFixture::contents(const std::string& key, const std::string& fragment) const {
    size_t found = 0;
    for (const auto& call : page.callsOf("zltSetGroupedContent")) {
        if (call.argument.contains(key) && call.argument[key].get<std::string>().find(fragment) != std::string::npos)
            ++found;
    }
    return found;
}

std::vector<std::string> LibThreadFixture::messages() {
    std::lock_guard lock(mutex);
    return errors;
}
