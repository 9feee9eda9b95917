// The library thread, which owns the engine, and the UI side of the exchange with it.
//
// Invariants:
// - every engine operation and callback runs on the library thread, one at a time;
// - the library thread signals evLibIsReady before it waits, unless a request is pending
//   already, and withdraws it when it wakes for one, so "ready" always means idle: a dialog
//   opened by any request (also a counter tick or an unchecked request) makes the UI side
//   drop idle-checked requests and never wait for the dialog's end;
// - the UI thread never waits for the library thread. A start asked for while no game runs
//   and the library thread is busy is kept (the latest one) and posted from onUpdate once
//   the thread is idle; a stop is posted and counts as done when onUpdate sees
//   evGameStopped; a start asked for while that stop is under way is kept until it is done.
//   Boxes the library thread shows meanwhile are shown by the UI loop and can be answered;
// - ending the thread (StopLibThread) interrupts the running code and ends every wait of the
//   library thread (page calls, dialog answers, the game's sleep); the UI side turns its
//   loop while it waits for the end, and gives up when its caller says so;
// - once the library thread has ended, the table is closed: every request is dropped and
//   no wait on the UI side blocks;
// - while a request is served the exchange says "running" (not while a dialog of the game
//   waits for the user); the UI loop tells the page so, and an interrupt asked for then
//   is withdrawn when the request has been served, before the next one;
// - the library thread alone arms and cancels the game timer; the UI's timer requests are
//   applied while the thread stays idle, or right after the request it was busy with, before
//   anything else is served, and a tick is run only while the timer is armed.
#include "libthread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "exchange.h"
#include "gamesound.h"
#include "keptstates.h"
#include "pagewatch.h"
#include "presentation/skin.h"
#include "reload.h"
#include "protocol/page.h"
#include "shell/i18n.h"
#include "shell/starttrace.h"
#include "shell/utils.h"
#include "syncstate.h"
#include "zlt.h"

namespace {

// The engine nests up to about 3 MB deep; leave room for the callbacks and sanitizers.
constexpr size_t libThreadStackSize = size_t{16} << 20;
// The objects the main loop waits for: the requests, the answers, the timer and the
// request for the whole content (after the timer: the lowest index is served first).
constexpr uint64_t mainLoopObjects =
    ((uint64_t{1} << (evTimer + 1)) - 1) | (uint64_t{1} << evResendContent) | (uint64_t{1} << evReloadGame) |
    (uint64_t{1} << evUndo);
// While idle the thread also wakes for the UI's timer requests, which it applies and stays
// idle.
constexpr uint64_t idleObjects = mainLoopObjects | (uint64_t{1} << evTimerRequest);

PageView* pageView = nullptr;
std::function<void()> uiWakeup;
std::optional<pthread_t> libThread;
std::atomic<bool> libEnded{false};

// UI thread only.
bool gameIsRunning = false;
bool stopPending = false;               // evStopGame posted, evGameStopped not seen yet
std::optional<std::string> keptStart;   // a start waiting for an idle library thread

// Serves one signalled object; false when the library thread must end.
bool serveRequest(int index) {
    switch (index) {
    case evRunGame: {
        const std::string path = takeSharedText(evRunGame);
        markStart("game-load");
        const bool loaded = ZLTLoadGameWorld(utf8ToWide(path));
        checkEngineResult(loaded);
        clearSkinChanges();
        markSkinAllChanged();
        clearJsBuffer();
        timerInterval = 500;
        armTimer();
        msCountBase = clockMs();
        // Continuing opens the continue point in place of the start location.
        if (!startKeptStates(loaded)) checkEngineResult(ZLTRestartGame());
        markStart("game-started");
        return true;
    }
    case evStopGame:
        showTestBox("stop");
        stopKeptStates();
        cancelTimer();
        gameSound().close(true, "");
        clearJsBuffer();
        runSyncEvent(evGameStopped);
        showTestBox("restart");
        return true;
    case evShutdown:
        showTestBox("close");
        return false;
    case evExecuteCode: {
        const std::string code = takeSharedText(evExecuteCode);
        checkEngineResult(ZLTExecString(utf8ToWide(code)));
        return true;
    }
    case evExecuteAction: {
        const int32_t action = takeSharedIndex(evExecuteAction);
        checkEngineResult(ZLTSetSelActionIndex(action));
        // The user stopped the selection's handlers: the action's code is not started, as
        // it would only stop at once with a second report of the same interrupt.
        if (!ZLTIsInterruptRequested()) checkEngineResult(ZLTExecuteSelActionCode());
        return true;
    }
    case evSelectObject:
        checkEngineResult(ZLTSetSelObjectIndex(takeSharedIndex(evSelectObject)));
        return true;
    case evMute:
        gameSound().setMuted(takeSharedMute(evMute));
        return true;
    case evLoadSavedGame:
        openSlot(takeSharedIndex(evLoadSavedGame));
        return true;
    case evSaveGame:
        saveSlot(takeSharedIndex(evSaveGame));
        return true;
    case evInputStringChanged:
        ZLTSetInputText(utf8ToWide(takeSharedText(evInputStringChanged)));
        return true;
    case evInputStringEntered:
        checkEngineResult(ZLTExecUserInput());
        return true;
    case evTimer:
        checkEngineResult(ZLTExecCounter());
        return true;
    case evResendContent:
        resendWholeContent();
        resendUndoAvailability();
        return true;
    case evUndo:
        undoTurn();
        return true;
    case evReloadGame:
        reloadKeepingPlace(takeSharedText(evReloadGame));
        return true;
    default:
        // An answer nobody waits for (a dialog closed that was never opened).
        showError(velnor::tr("Необработанное событие синхронизации!"));
        return false;
    }
}

// serveRequest, with the UI side told that the library thread is busy meanwhile. An
// interrupt asked for during the request ends with it: endServing clears it, before the end
// of the thread is looked at (the UI side ends the waits before it interrupts, so an
// interrupt cleared there is always followed by the end being seen).
bool serveMarkedBusy(int index) {
    beginServing();
    keepTurnBefore(index);
    const bool goOn = serveRequest(index);
    if (goOn) afterRequestServed(index);
    endServing();
    return goOn;
}

// The end was asked for: a stop posted before it is still served (in the order the UI side
// asked for them: stop the game, then end the thread); every other request is dropped.
void serveBeforeEnd(SyncTable& table, int index) {
    if (index == evStopGame || table.tryConsume(evStopGame)) serveRequest(evStopGame);
    showTestBox("close");
}

// The next request to serve. Readiness is announced only when no request waits already, and
// withdrawn when one arrives, so that it always means idle; a timer request that arrives
// meanwhile is applied without withdrawing it.
int nextRequest(SyncTable& table) {
    int index = table.tryAny(mainLoopObjects);
    if (index != SyncTable::noObject || table.waitsEnded()) return index;
    runSyncEvent(evLibIsReady);
    while ((index = table.waitAny(idleObjects)) == evTimerRequest) serveTimerRequest();
    table.tryConsume(evLibIsReady);
    return index;
}

void runMainLoop(SyncTable& table) {
    for (;;) {
        int index = nextRequest(table);
        // A cancel the UI asked for while the thread was busy takes effect before anything
        // else is served, so a tick taken with it or pending behind it is not run.
        servePendingTimerRequest();
        if (index == evTimer && !isTimerArmed()) continue;
        // An interrupt left from the end of an earlier library thread is not this
        // request's. Cleared before the end is looked at, for the reason given at
        // serveMarkedBusy.
        ZLTClearInterrupt();
        if (table.waitsEnded()) {
            serveBeforeEnd(table, index);
            return;
        }
        if (index == SyncTable::noObject) {
            showError(velnor::tr("Не удалось дождаться события синхронизации."));
            return;
        }
        if (!serveMarkedBusy(index)) return;
    }
}

void* libThreadMain(void* tableArgument) {
    SyncTable& table = *static_cast<SyncTable*>(tableArgument);
    ZLTInitEngine();
    installPlayerCallbacks();
    resetSkinDefaults();
    markStart("engine-ready");
    // Sound never stops the game: without an audio device it plays silently.
    gameSound().start();
    showTestBox("thread-start");
    runMainLoop(table);
    releaseKeptStates();
    gameSound().release();
    ZLTReleaseEngine();
    libEnded = true;
    table.close();
    wakeUi();  // a UI loop waiting for the end looks again
    return nullptr;
}

// Makes the pending page call.
void makePendingPageCall() {
    const PendingPageCall call = takePendingPageCall();
    jsCallApi(call.function, call.argument);
    // Also when the page could not be reached: the library thread always goes on.
    runSyncEvent(evJsExecuted);
}

void postStart(const std::string& path) {
    postText(evRunGame, path);
    gameIsRunning = true;
}

// The UI loop's turn for what waits on the library thread: a stop that has been done, and a
// kept start once no stop is under way and the library thread is idle.
void advanceKeptRequests() {
    if (!libThread || libEnded) {
        keptStart.reset();
        return;
    }
    if (stopPending && checkForSingleEvent(evGameStopped)) {
        stopPending = false;
        gameIsRunning = false;
    }
    if (keptStart && !stopPending && checkForSingleEvent(evLibIsReady)) {
        const std::string path = std::move(*keptStart);
        keptStart.reset();
        postStart(path);
    }
}

}  // namespace

void wakeUi() {
    if (uiWakeup) uiWakeup();
}

void setPageView(PageView* view) { pageView = view; }

void setUiWakeup(std::function<void()> wake) { uiWakeup = std::move(wake); }

void StartLibThread() {
    if (libThread) {
        showError("StartLibThread: failed, libThread is not null");
        std::_Exit(0);
    }
    gameIsRunning = false;
    stopPending = false;
    keptStart.reset();
    libEnded = false;
    resetPageWatch();
    readTestBoxPoint();
    installSyncTable(std::make_unique<SyncTable>(syncObjectCount, evTimer, bridgeClock()));
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstacksize(&attributes, libThreadStackSize) == 0 &&
                  pthread_create(&thread, &attributes, libThreadMain, syncTable()) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        showError(velnor::tr("Не получилось создать поток интерпретатора."));
        std::_Exit(0);
    }
    libThread = thread;
}

bool StopLibThread(const std::function<bool()>& turnUiLoop) {
    SyncTable* table = syncTable();
    if (!libThread || !table) return true;
    keptStart.reset();
    if (!libEnded) {
        // Waits end first, then the running code is interrupted (see runMainLoop), then the
        // end is asked for; a stop posted before is served before it.
        table->endWaits();
        ZLTInterrupt();
        runSyncEvent(evShutdown);
    }
    while (!libEnded) {
        if (!turnUiLoop || !turnUiLoop()) return false;
    }
    pthread_join(*libThread, nullptr);
    libThread.reset();
    removeSyncTable();
    gameIsRunning = false;
    stopPending = false;
    libEnded = false;
    return true;
}

void runGame(const std::string& path) {
    if (!libThread || libEnded || libThreadEndRequested()) return;
    if (gameIsRunning && !stopPending) {
        // A start that replaces a running game needs an idle library thread.
        if (checkForSingleEvent(evLibIsReady)) postStart(path);
        return;
    }
    // No game runs, or its stop is under way: the start waits for its turn.
    keptStart = path;
    advanceKeptRequests();
}

void stopGame(bool keepContinuePoint) {
    if (!libThread || libEnded || stopPending) return;
    if (!checkForSingleEvent(evLibIsReady)) return;
    if (keepContinuePoint) keepContinuePointWithStop();
    runSyncEvent(evStopGame);
    stopPending = true;
    // The stop needs no page call; a later turn of the UI loop (onUpdate) sees it done, and
    // the game counts as running until then.
}

void executeCode(const std::string& code) {
    if (!gameIsRunning || stopPending || libEnded) return;
    if (!checkForSingleEvent(evLibIsReady)) return;
    postText(evExecuteCode, code);
}

bool isGameRunning() { return gameIsRunning; }

bool libThreadEnded() { return libEnded.load(); }

bool startIsKept() { return keptStart.has_value(); }

bool stopIsPending() { return stopPending; }

void onUpdate() {
    // While the thread ends, the page is going: its calls are not made any more.
    if (libThreadEndRequested()) return;
    // While the page loads again, the library thread's page calls wait for it.
    const bool held = pageCallsHeld();
    if (!held && checkForSingleEvent(evJsCallPending)) processPendingJsCall();
    advanceKeptRequests();
    if (!held && pageView) reportBusyToPage();
}

void processPendingJsCall() { makePendingPageCall(); }

void jsCallApi(const std::string& name, const PageValue& argument) {
    notePageCall(name, argument);
    if (!pageView || !pageView->callPageFunction(name, argument)) {
        showError(velnor::tr("Не удалось получить доступ к объекту окна."));
    }
}
