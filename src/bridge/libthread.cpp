// The library thread, which owns the engine, and the UI side of the exchange with it.
//
// Invariants:
// - every engine operation and callback runs on the library thread, one at a time;
// - the library thread signals evLibIsReady before it waits, unless a request is pending
//   already, and withdraws it when it wakes for one, so "ready" always means idle: a dialog
//   opened by any request (also a counter tick or an unchecked request) makes the UI side
//   drop idle-checked requests and never wait for the dialog's end;
// - the UI thread waits for the library thread only in runGame, stopGame and StopLibThread,
//   and while it waits it makes the page calls the library thread hands over, so neither
//   thread can wait for the other at the same time; a dialog opened meanwhile ends the wait
//   (the request stays unanswered or queued), since its answer needs the UI thread;
// - once the library thread has ended, the table is closed: every request is dropped and
//   no wait on the UI side blocks.
#include "libthread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "exchange.h"
#include "page.h"
#include "syncstate.h"
#include "zlt.h"
#include "../player/sound.h"
#include "../player/utils.h"
#include "../presentation/skin.h"

namespace {

// The engine nests up to about 3 MB deep; leave room for the callbacks and sanitizers.
constexpr size_t libThreadStackSize = size_t{16} << 20;
// The objects the main loop waits for: the requests, the answers and the timer.
constexpr uint64_t mainLoopObjects = (uint64_t{1} << (evTimer + 1)) - 1;

PageView* pageView = nullptr;
std::function<void()> uiWakeup;
std::optional<pthread_t> libThread;
bool gameIsRunning = false;
std::atomic<bool> libEnded{false};

constexpr uint64_t bit(int index) { return uint64_t{1} << index; }

// Serves one signalled object; false when the library thread must end.
bool serveRequest(int index) {
    switch (index) {
    case evRunGame: {
        const std::string path = readSharedText();
        checkEngineResult(ZLTLoadGameWorld(utf8ToWide(path)));
        clearSkinChanges();
        markSkinAllChanged();
        clearJsBuffer();
        timerInterval = 500;
        armTimer();
        msCountBase = clockMs();
        checkEngineResult(ZLTRestartGame());
        return true;
    }
    case evStopGame:
        cancelTimer();
        closeSound(true, "");
        clearJsBuffer();
        runSyncEvent(evGameStopped);
        return true;
    case evShutdown:
        return false;
    case evExecuteCode: {
        const std::string code = readSharedText();
        checkEngineResult(ZLTExecString(utf8ToWide(code)));
        return true;
    }
    case evExecuteAction: {
        const int32_t action = readSharedIndex();
        checkEngineResult(ZLTSetSelActionIndex(action));
        checkEngineResult(ZLTExecuteSelActionCode());
        return true;
    }
    case evSelectObject:
        checkEngineResult(ZLTSetSelObjectIndex(readSharedIndex()));
        return true;
    case evMute:
        setSoundMuted(readSharedMute());
        return true;
    case evLoadSavedGame:
        openSlot(readSharedIndex());
        return true;
    case evSaveGame:
        saveSlot(readSharedIndex());
        return true;
    case evInputStringChanged:
        ZLTSetInputText(utf8ToWide(readSharedText()));
        return true;
    case evInputStringEntered:
        checkEngineResult(ZLTExecUserInput());
        return true;
    case evTimer:
        checkEngineResult(ZLTExecCounter());
        return true;
    default:
        // An answer nobody waits for (a dialog closed that was never opened).
        reportBridgeError("Необработанное событие синхронизации!");
        return false;
    }
}

void runMainLoop(SyncTable& table) {
    for (;;) {
        // Readiness is announced only when no request waits already, and withdrawn when
        // one arrives, so that it always means idle.
        int index = table.tryAny(mainLoopObjects);
        if (index == SyncTable::noObject) {
            runSyncEvent(evLibIsReady);
            index = table.waitAny(mainLoopObjects);
            if (index == SyncTable::noObject) {
                reportBridgeError("Не удалось дождаться события синхронизации.");
                return;
            }
            table.tryConsume(evLibIsReady);
        }
        if (!serveRequest(index)) return;
    }
}

void* libThreadMain(void* tableArgument) {
    SyncTable& table = *static_cast<SyncTable*>(tableArgument);
    ZLTInitEngine();
    installPlayerCallbacks();
    resetSkinDefaults();
    // Sound never stops the game: without an audio device it plays silently.
    initSound();
    runMainLoop(table);
    releaseSoundLock();
    ZLTReleaseEngine();
    libEnded = true;
    table.close();
    return nullptr;
}

// The page functions after which the library thread waits for the user's answer.
bool opensDialog(const std::string& function) {
    return function == "zltMsg" || function == "zltMenu" || function == "zltInput" || function == "zltError";
}

// Makes the pending page call; returns the function's name.
std::string makePendingPageCall() {
    const PendingPageCall call = takePendingPageCall();
    jsCallApi(call.function, call.argument);
    // Also when the page could not be reached: the library thread always goes on.
    runSyncEvent(evJsExecuted);
    return call.function;
}

// UI thread: waits for `index`, making the page calls handed over meanwhile. False when the
// library thread ended first, or when one of those calls opened a dialog: the library
// thread then waits for the user, who cannot answer while the UI thread waits here.
bool waitServingPageCalls(int index) {
    SyncTable* table = syncTable();
    if (!table) return false;
    for (;;) {
        const int signalled = table->waitAny(bit(index) | bit(evJsCallPending));
        if (signalled == index) return true;
        if (signalled != evJsCallPending) return false;
        if (opensDialog(makePendingPageCall())) return false;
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
        reportBridgeError("StartLibThread: failed, libThread is not null");
        std::_Exit(0);
    }
    gameIsRunning = false;
    libEnded = false;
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
        reportBridgeError("Не получилось создать поток интерпретатора.");
        std::_Exit(0);
    }
    libThread = thread;
}

void StopLibThread() {
    SyncTable* table = syncTable();
    if (!libThread || !table) return;
    if (!libEnded) {
        // A busy library thread (a dialog is open) is left alone; the process ends anyway.
        if (!table->tryConsume(evLibIsReady)) return;
        runSyncEvent(evShutdown);
    }
    // Until the thread has closed the table it may still hand over a page call; if one of
    // them opens a dialog, the thread is left to it, as when it was found busy.
    while (table->waitAny(bit(evJsCallPending)) == evJsCallPending) {
        if (opensDialog(makePendingPageCall())) return;
    }
    pthread_join(*libThread, nullptr);
    libThread.reset();
    removeSyncTable();
    gameIsRunning = false;
    libEnded = false;
}

void runGame(const std::string& path) {
    if (!libThread || libEnded) return;
    if (gameIsRunning) {
        if (!checkForSingleEvent(evLibIsReady)) return;
    } else if (!waitServingPageCalls(evLibIsReady)) {
        return;
    }
    postText(evRunGame, path);
    gameIsRunning = true;
}

void stopGame() {
    if (!libThread || libEnded) return;
    if (!checkForSingleEvent(evLibIsReady)) return;
    checkForSingleEvent(evGameStopped);  // left over from a stop that could not be waited for
    runSyncEvent(evStopGame);
    // A dialog that opens meanwhile leaves the stop to be served after it; the game counts
    // as running until then, so a start made now is dropped like any other request.
    if (!waitServingPageCalls(evGameStopped)) return;
    gameIsRunning = false;
}

void executeCode(const std::string& code) {
    if (!gameIsRunning || libEnded) return;
    if (!checkForSingleEvent(evLibIsReady)) return;
    postText(evExecuteCode, code);
}

bool isGameRunning() { return gameIsRunning; }

bool libThreadEnded() { return libEnded.load(); }

void onUpdate() {
    if (checkForSingleEvent(evJsCallPending)) processPendingJsCall();
}

void processPendingJsCall() { makePendingPageCall(); }

void jsCallApi(const std::string& name, const PageValue& argument) {
    if (!pageView || !pageView->callPageFunction(name, argument)) {
        reportBridgeError("Не удалось получить доступ к объекту окна.");
    }
}
