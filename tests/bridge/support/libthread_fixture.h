// A library thread with the real engine on one of the small test games, driven through the
// page methods and a recording page, with the UI thread's loop turned by the test. The
// messages the bridge reports are collected; no sound module is wired, so the game's sounds
// are the bridge's silence and the machine's sound set-up plays no part.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "manual_clock.h"
#include "recording_page.h"
#include "ui_loop.h"

class LibThreadFixture : public testing::Test {
public:
    // `game`: a file of the test games' folder; `clock`: the bridge's clock, or null for the
    // steady one.
    explicit LibThreadFixture(std::string game, std::shared_ptr<ManualClock> clock = nullptr);

    void SetUp() override;
    void TearDown() override;

    // Public: the tests' tables of cases drive the fixture through lambdas.

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void click(int action);
    // Makes the request at every turn of the UI loop until `done` holds: a request made
    // while the library thread is still busy with the previous one is dropped, as a user's
    // would be.
    bool until(const std::function<void()>& request, const std::function<bool()>& done);
    bool clickUntil(int action, const std::function<bool()>& done);
    // Grouped contents whose property `key` holds `fragment`.
    size_t contents(const std::string& key, const std::string& fragment) const;
    std::vector<std::string> messages();

    std::shared_ptr<ManualClock> clock;
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    std::unique_ptr<UiLoop> ui;
    // The messages reported so far, under `mutex`.
    std::mutex mutex;
    std::vector<std::string> errors;

private:
    std::string game_;
};
