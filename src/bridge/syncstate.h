// What the bridge's own modules share beyond exchange.h: the process-wide sync table, the
// parts of the exchange record only the bridge touches, and how it reports its failures.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "protocol/pagevalue.h"
#include "shell/i18n.h"
#include "synctable.h"

// The table of the library thread; null before StartLibThread and after StopLibThread.
SyncTable* syncTable();
// StartLibThread installs the table before the thread starts; StopLibThread takes it back
// once the thread has ended. Both on the UI thread.
void installSyncTable(std::unique_ptr<SyncTable> table);
std::unique_ptr<SyncTable> removeSyncTable();

// Under syncLock: the event's own payload is written, then the event is signalled.
void postText(int index, const std::string& text);
void postIndex(int index, int32_t value);
void postMute(int index, bool mute);

// The page call the library thread handed over, taken out of the exchange record.
struct PendingPageCall {
    std::string function;
    PageValue argument;
};
PendingPageCall takePendingPageCall();

// What the library thread is doing, as the UI side sees it: idle (or ended), running the
// engine for a request, or waiting for the user to answer a dialog the game opened.
enum class LibActivity { idle, running, waitingForUser };
// Library thread: a request is being served from now on.
void beginServing();
// Library thread: the request has been served. Withdraws an interrupt asked for meanwhile,
// under syncLock, so that it can never reach the next request.
void endServing();
// UI thread.
LibActivity libActivity();
// Asks the engine to stop the code it runs now; nothing unless a request is being served
// and no dialog waits for the user. True when the interrupt was asked for.
bool interruptRunningCode();

// Library thread: tells the UI loop that a page call waits (libthread.cpp).
void wakeUi();

// Test-only: when the environment variable VELNOR_TEST_BOX_AT names `point`, the library
// thread shows one error box there (once per process), so that the window tests can raise a
// box at a moment where no real cause exists. Points: "thread-start", "page-call", "stop",
// "restart", "close". StartLibThread reads the variable (and allows one box again).
void readTestBoxPoint();
void showTestBox(const char* point);

// The bridge's messages go through report() (shell/report.h): showError for its failures,
// report() with the page's caption for the page's "alert".

// Messages of the bridge.
inline constexpr const char* msgSignalFailed = velnor::trMark("Не удалось запустить событие синхронизации потоков.");
inline constexpr const char* msgWaitFailed = velnor::trMark("Не удалось дождаться события синхронизации");
