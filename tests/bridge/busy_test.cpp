// The busy state, the interrupt and the page's recovery, with the real engine on a small
// game, the page methods, a recording page and the UI thread's loop turned by the test:
// what the page is told while the game's code runs, what an interrupt stops (and what it
// must not reach), and what a page loaded again gets back.
#include <gtest/gtest.h>

#include <regex>

#include "exchange.h"
#include "libthread.h"
#include "libthread_fixture.h"
#include "pagewatch.h"
#include "shell/config.h"
#include "shell/report.h"
#include "syncstate.h"

using namespace std::chrono_literals;

namespace {

enum Action { actSpin = 0, actAdd = 1, actAsk = 2, actNap = 3 };

class BusyTest : public LibThreadFixture {
protected:
    BusyTest() : LibThreadFixture("busy.zlt") {}

    void SetUp() override {
        LibThreadFixture::SetUp();
        page.callMethod("restartGame");
        ASSERT_TRUE(waitFor([&] { return contents("main", "Waiting.") > 0; }));
        // The start's own busy stretch is over and forgotten.
        ASSERT_TRUE(waitFor([&] { return libActivity() == LibActivity::idle; }));
        ui->runFor(30ms);
        page.clear();
    }

    void TearDown() override {
        page.answerDialogsAtOnce();
        LibThreadFixture::TearDown();
    }

    // What the page was last told through zltSetBusy; false when never.
    bool toldBusy() const {
        const auto last = page.last("zltSetBusy");
        return last && last->argument.get<bool>();
    }
    // "spins" as the stats pane last showed it; -1 when it never did.
    long lastSpins() const {
        long spins = -1;
        std::smatch match;
        for (const auto& call : page.callsOf("zltSetGroupedContent")) {
            if (!call.argument.contains("vars")) continue;
            const std::string vars = call.argument["vars"].get<std::string>();
            if (std::regex_search(vars, match, std::regex("spins (\\d+)"))) spins = std::stol(match[1]);
        }
        return spins;
    }
};

}  // namespace

TEST_F(BusyTest, AnEndlessLoopIsReportedBusyAndTheInterruptStopsItWhereItWas) {
    ASSERT_TRUE(clickUntil(actSpin, [&] { return toldBusy(); }));
    ui->runFor(100ms);
    EXPECT_EQ(page.count("zltError"), 0u);
    EXPECT_EQ(libActivity(), LibActivity::running);

    page.callMethod("interruptGame");
    ASSERT_TRUE(waitFor([&] { return page.count("zltError") == 1; }));
    const PageValue report = page.last("zltError")->argument;
    EXPECT_EQ(report["desc"], "Interrupted!");
    EXPECT_EQ(report["loc"], "Start");
    EXPECT_EQ(report["actIndex"], actSpin);
    EXPECT_GT(report["line"].get<int>(), 0);
    // The error dialog waits for the user: not busy (the page hears so before the dialog).
    ASSERT_TRUE(waitFor([&] { return !toldBusy() && libActivity() == LibActivity::waitingForUser; }));

    page.callMethod("errorResult");
    // The game goes on with what the loop left, and the interrupt reaches no later request.
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 1 ") == 1; }));
    EXPECT_GT(lastSpins(), 0);
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 2 ") == 1; }));
    EXPECT_EQ(page.count("zltError"), 1u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(BusyTest, AnInterruptWhileIdleOrWhileADialogWaitsStopsNothing) {
    ui->runFor(50ms);
    page.callMethod("interruptGame");  // idle
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 1 ") == 1; }));

    ASSERT_TRUE(clickUntil(actAsk, [&] { return page.count("zltMsg") == 1; }));
    ASSERT_TRUE(waitFor([&] { return libActivity() == LibActivity::waitingForUser; }));
    ui->runFor(50ms);
    EXPECT_FALSE(toldBusy());
    page.callMethod("interruptGame");
    page.callMethod("msgResult");
    ASSERT_TRUE(waitFor([&] { return contents("main", "answered") == 1; }));
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 2 ") == 1; }));
    EXPECT_EQ(page.count("zltError"), 0u);
}

TEST_F(BusyTest, TheInterruptEndsALongWait) {
    ASSERT_TRUE(clickUntil(actNap, [&] { return toldBusy(); }));
    page.callMethod("interruptGame");
    // Well before the wait's 30 s are over.
    ASSERT_TRUE(waitFor([&] { return page.count("zltError") == 1; }, 5s));
    EXPECT_EQ(page.last("zltError")->argument["actIndex"], actNap);
    page.callMethod("errorResult");
    ui->runFor(50ms);
    EXPECT_EQ(contents("main", "woke"), 0u);  // the statement after the wait did not run
}

TEST_F(BusyTest, APageLoadedAgainGetsTheWholeContentAndTheGameGoesOn) {
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 1 ") == 1; }));
    page.callMethod("setInputString", PageValue::array({"на север"}));
    ui->runFor(30ms);
    page.clear();

    beginPageReload();
    // While the page loads, the library thread's page calls wait for it.
    ASSERT_TRUE(clickUntil(actAdd, [&] { return libActivity() == LibActivity::running; }));
    ui->runFor(100ms);
    EXPECT_TRUE(page.calls().empty());

    // The new page's own start: not a restart.
    page.callMethod("restartGame");
    EXPECT_TRUE(isGameRunning());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& call : page.callsOf("zltSetGroupedContent"))
            if (call.argument.contains("skin")) return true;
        return false;
    }));
    EXPECT_EQ(page.last("zltSetInputString")->argument, "на север");
    const PageValue whole = page.last("zltSetGroupedContent")->argument;
    for (const char* part : {"skin", "main", "acts", "vars", "objs"}) EXPECT_TRUE(whole.contains(part)) << part;
    EXPECT_EQ(whole["skin"].size(), 26u);
    EXPECT_EQ(whole["main"], "Waiting.");
    EXPECT_EQ(whole["acts"].size(), 4u);
    EXPECT_NE(whole["vars"].get<std::string>().find("n 2 "), std::string::npos);  // the held click's

    // A later restart is the user's: it starts the game again (repeated while the library
    // thread is still busy, which drops it).
    const size_t starts = contents("main", "Waiting.");
    ASSERT_TRUE(ui->runUntil([&] {
        if (contents("main", "Waiting.") > starts) return true;
        page.callMethod("restartGame");
        return false;
    }));
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 1 ") == 1; }));
    EXPECT_TRUE(messages().empty());
}

TEST_F(BusyTest, ADialogTheGameWaitsOnIsShownAgainOnThePageLoadedAgain) {
    ASSERT_TRUE(clickUntil(actAsk, [&] { return page.count("zltMsg") == 1; }));
    beginPageReload();
    ui->runFor(30ms);
    pageLoadFinished();
    EXPECT_EQ(page.count("zltMsg"), 2u);
    EXPECT_EQ(page.last("zltMsg")->argument, "question");
    page.callMethod("msgResult");
    // The action goes on, and the whole content follows once it is done.
    ASSERT_TRUE(waitFor([&] {
        const auto last = page.last("zltSetGroupedContent");
        return last && last->argument.contains("skin") &&
               last->argument["main"].get<std::string>().find("answered") != std::string::npos;
    })) << page.last("zltSetGroupedContent")->argument.dump();
    // The reloaded page's start still does not restart the game; nothing is shown twice.
    page.callMethod("restartGame");
    ui->runFor(50ms);
    EXPECT_EQ(page.count("zltMsg"), 2u);
    ASSERT_TRUE(clickUntil(actAdd, [&] { return contents("vars", "n 1 ") == 1; }));
    EXPECT_NE(page.last("zltSetGroupedContent")->argument.dump().find("n 1"), std::string::npos);
    EXPECT_TRUE(messages().empty());
}
