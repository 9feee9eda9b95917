// A fixture that runs the whole bridge on a small game: the real library thread and engine,
// the method dispatcher the page calls, and a page that records every page call. The test
// thread plays the UI thread: it turns the UI loop (onUpdate) while it waits.
//
// Every test has a folder of its own holding the game and its save folder; the
// configuration table points there.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/page.h"
#include "bridge/pagevalue.h"
#include "content_support.h"

namespace contenttest {

struct PageCall {
    std::string name;
    PageValue argument;
};

// Records the page calls in order. Used on the UI (test) thread only.
class RecordedPage : public PageView {
public:
    bool callPageFunction(const std::string& name, const PageValue& argument) override;
    std::vector<PageCall> calls;
};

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
    // Turns the UI loop until a call to `name` after the first `from` calls has come.
    // Null when none came in time.
    const PageCall* waitForCall(const std::string& name, size_t from = 0,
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
    size_t callCount() const { return page.calls.size(); }

    // Engine-visible name of a file of the test folder, and the folder in player form.
    std::string gameFolder() const;
    std::string saveFolder() const;

    TempFolder folder;
    RecordedPage page;
    MethodDispatcher dispatcher;
    static constexpr uint32_t kObject = 1;

private:
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool woken_ = false;
};

// The property names of a page object, in order, joined by spaces.
std::string keysOf(const PageValue& object);

}  // namespace contenttest
