// The player bridge's click latency: the time from a posted page method "executeAction" to
// the page function call that carries its grouped content, through the library thread, the
// real engine callbacks and a page that answers at once. The test's own thread plays the UI
// thread: it turns onUpdate when the library thread wakes it and otherwise every 15 ms, as
// the window's timer does.
//
//     bridgebench GAME.zlt [CLICKS]
//
// Every click is made when the library thread is idle, as a user's click would be. Prints
// p50, p99 and the maximum over CLICKS clicks (default 10000), then for the last 50 turns
// taken back (page method "undoTurn" to its grouped content), then the same clicks for a few
// hundred clicks with the UI thread turned by the 15 ms timer alone, for comparison. Each
// click includes keeping the turn before it for undo.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "exchange.h"
#include "libthread.h"
#include "page.h"
#include "shell/config.h"
#include "syncstate.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t pageObject = 1;

// A page that notes when a grouped content arrives and closes every dialog at once.
class BenchPage : public PageView {
public:
    explicit BenchPage(MethodDispatcher& dispatcher) : dispatcher_(dispatcher) {}
    bool callPageFunction(const std::string& name, const PageValue& argument) override {
        if (name == "zltSetGroupedContent") {
            lastContent = Clock::now();
            contents.fetch_add(1);
            carriedMain = argument.contains("main");
        } else if (name == "zltMsg") {
            dispatcher_.onMethodCall(pageObject, "msgResult", PageValue::array());
        } else if (name == "zltError") {
            ++errors;
            std::fprintf(stderr, "bridgebench: the game reported %s\n", argument.dump().c_str());
            dispatcher_.onMethodCall(pageObject, "errorResult", PageValue::array());
        } else if (name == "zltMenu") {
            dispatcher_.onMethodCall(pageObject, "userMenuResult", PageValue::array({0}));
        } else if (name == "zltInput") {
            dispatcher_.onMethodCall(pageObject, "inputResult", PageValue::array({""}));
        }
        return true;
    }
    Clock::time_point lastContent;
    std::atomic<int> contents{0};
    bool carriedMain = false;
    int errors = 0;

private:
    MethodDispatcher& dispatcher_;
};

// The UI thread's wake-up: set by the library thread, waited for with the window timer's
// 15 ms as the limit.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    void wake() {
        {
            std::lock_guard lock(mutex);
            pending = true;
        }
        woken.notify_one();
    }
    void waitTurn() {
        std::unique_lock lock(mutex);
        woken.wait_for(lock, 15ms, [this] { return pending; });
        pending = false;
    }
};

// The UI loop turns meanwhile: after a request's grouped content the library thread may still
// hand over a page call (whether undo is possible) before it is idle.
void waitIdle() {
    while (!syncTable()->isSet(evLibIsReady)) {
        onUpdate();
        std::this_thread::yield();
    }
}

// Turns the UI loop until the page has received `count` contents.
bool turnUntilContents(BenchPage& page, Wakeup& wakeup, int count, std::chrono::milliseconds wait = 10s) {
    const auto limit = Clock::now() + wait;
    while (page.contents.load() < count) {
        if (Clock::now() > limit) return false;
        onUpdate();
        if (page.contents.load() >= count) break;
        wakeup.waitTurn();
    }
    return true;
}

struct Figures {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
    int clicks = 0;
    int dropped = 0;
};

// The figures of a sorted list of times.
void summarise(std::vector<double>& micros, Figures& figures) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    figures.clicks = static_cast<int>(micros.size());
    figures.p50 = at(0.50);
    figures.p99 = at(0.99);
    figures.max = micros.back();
    double sum = 0;
    for (double m : micros) sum += m;
    figures.mean = sum / micros.size();
}

// `count` requests of `method`, each made when the library thread is idle and timed to its
// grouped content (which must carry "main"). False when one never reached the page.
bool timeRequests(MethodDispatcher& dispatcher, BenchPage& page, Wakeup& wakeup, const char* method,
                  const PageValue& arguments, int count, Figures& figures) {
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(count));
    int dropped = 0;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        waitIdle();
        const int before = page.contents.load();
        const auto posted = Clock::now();
        dispatcher.onMethodCall(pageObject, method, arguments);
        if (!turnUntilContents(page, wakeup, before + 1, 1s)) {
            // Dropped: the library thread became busy between the look and the click.
            ok = ++dropped < 10;
            --i;
            continue;
        }
        ok = page.carriedMain;
        micros.push_back(std::chrono::duration<double, std::micro>(page.lastContent - posted).count());
    }
    figures.dropped = dropped;
    summarise(micros, figures);
    return ok;
}

// One run: start the game, then `clicks` clicks on its first action (each keeps the turn
// before it for undo), then `undos` turns taken back.
bool measure(const std::string& game, int clicks, bool wakeUi, Figures& figures, int undos = 0,
             Figures* undoFigures = nullptr) {
    MethodDispatcher dispatcher;
    dispatcher.bindJsMethods(pageObject);
    BenchPage page(dispatcher);
    Wakeup wakeup;
    setPageView(&page);
    if (wakeUi) setUiWakeup([&] { wakeup.wake(); });
    else setUiWakeup(nullptr);
    StartLibThread();
    setString(gameFilePath, game);
    dispatcher.onMethodCall(pageObject, "restartGame", PageValue::array());
    bool ok = turnUntilContents(page, wakeup, 1);
    ok = ok && timeRequests(dispatcher, page, wakeup, "executeAction", PageValue::array({0}), clicks, figures);
    if (ok && undos > 0 && undoFigures)
        ok = timeRequests(dispatcher, page, wakeup, "undoTurn", PageValue::array(), undos, *undoFigures);
    ok = ok && page.errors == 0;
    waitIdle();
    const auto stopLimit = Clock::now() + 10s;
    StopLibThread([&] {
        ::onUpdate();
        std::this_thread::sleep_for(1ms);
        return Clock::now() < stopLimit;
    });
    setUiWakeup(nullptr);
    setPageView(nullptr);
    return ok;
}

void print(const char* label, const Figures& f) {
    std::printf("%-34s %6d clicks  p50 %8.1f us  p99 %8.1f us  max %8.1f us  mean %8.1f us  (%d dropped)\n",
                label, f.clicks, f.p50, f.p99, f.max, f.mean, f.dropped);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bridgebench GAME.zlt [CLICKS]\n");
        return 2;
    }
    const std::string game = std::filesystem::absolute(argv[1]).string();
    const int clicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    // No sound is played; a device that needs no hardware will do.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto saves = std::filesystem::temp_directory_path() / "velnor-bridgebench-saves";
    initConfigLock();
    setString(contentPath, std::filesystem::path(game).parent_path().string());
    setString(saveDir, saves.string());
    setInt(saveSlotCount, 5);
    setBool(soundCacheEnabled, false);

    Figures woken, timerOnly, undone;
    // The last 50 turns are kept: that many can be taken back.
    if (!measure(game, clicks, true, woken, std::min(clicks, 50), &undone)) {
        std::fprintf(stderr, "bridgebench: a click did not reach the page\n");
        return 1;
    }
    print("woken UI thread:", woken);
    print("undo (a turn taken back):", undone);
    if (!measure(game, std::min(clicks, 300), false, timerOnly)) {
        std::fprintf(stderr, "bridgebench: a click did not reach the page\n");
        return 1;
    }
    print("UI thread on its 15 ms timer only:", timerOnly);
    return 0;
}
