// A fixture that runs the whole bridge on a small game: the real library thread and engine,
// the method dispatcher the page calls, and the recording page. The test thread plays the UI
// thread: it turns the UI loop (onUpdate) while it waits.
//
// Every test has a folder of its own holding the game and its save folder; the
// configuration table points there.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content_support.h"
#include "dispatcher.h"
#include "pagevalue.h"
#include "recording_page.h"
#include "ui_loop.h"

namespace contenttest {

using PageCall = RecordingPage::Call;

class BridgeScenario : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A page method call, as the page makes it; `arguments` is an array.
    void call(const std::string& method, PageValue arguments = PageValue::array());
    // Turns the UI loop until `done` holds; false after `limit`.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Turns the UI loop until the library thread waits for requests again.
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Turns the UI loop until a call to `name` after the first `from` calls has come;
    // nothing when none came in time.
    std::optional<PageCall> waitForCall(const std::string& name, size_t from = 0,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Turns the UI loop for that long.
    void pumpFor(std::chrono::milliseconds span);

    // Writes the game from its source and starts it as the page's restart does; returns when
    // the start has been served.
    void startGame(const std::string& source);
    // One line of code through the bridge, waiting until it has been served.
    void runCode(const std::string& code);
    // The calls to `name` among the calls after the first `from`.
    std::vector<PageCall> callsTo(const std::string& name, size_t from = 0) const;
    size_t callCount() const { return page.calls().size(); }

    // The game folder and the save folder, in player form.
    std::string gameFolder() const;
    std::string saveFolder() const;

    TempFolder folder;
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher, kObject};
    UiLoop loop;
    static constexpr uint32_t kObject = 1;
};

// The property names of a page object, in order, joined by spaces.
std::string keysOf(const PageValue& object);

}  // namespace contenttest
