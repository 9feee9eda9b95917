// What the library-thread side of the bridge shares inside the bridge: the sync table's
// indices and operations, the exchange record, the page call hand-over and the game timer
// (libthread, synctable, timer), and what the callbacks, grouped content and save slots
// offer to the main loop (callbacks, content, slots).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "protocol/pagevalue.h"

enum SyncIndex : int {
    evRunGame = 0,
    evStopGame = 1,
    evShutdown = 2,
    evExecuteCode = 3,
    evExecuteAction = 4,
    evSelectObject = 5,
    evMute = 6,
    evJsExecuted = 7,
    evMsgClosed = 8,
    evMenuClosed = 9,
    evInputClosed = 10,
    evErrorClosed = 11,
    evLoadSavedGame = 12,
    evSaveGame = 13,
    evInputStringChanged = 14,
    evInputStringEntered = 15,
    evTimer = 16,
    // Not a request of the table's original order: the page was loaded again and wants the
    // whole content (served after every other request, see libthread.cpp).
    evResendContent = 17,
    evJsCallPending = 18,
    evGameStopped = 19,
    evLibIsReady = 20,
    syncObjectCount = 21
};

// Either thread.
void runSyncEvent(int index);
bool checkForSingleEvent(int index);
void waitForSingleEvent(int index);

// The exchange record's payloads, each read or written under syncLock.
std::string readSharedText();
void writeSharedText(const std::string& text);
int32_t readSharedIndex();
void writeSharedIndex(int32_t index);

// Library thread: hands the page call to the UI thread and returns when it has been made.
// Once the end of the library thread was asked for, it returns at once without a call.
void jsCallApiFromLib(const std::string& name, const PageValue& argument);
// True once the UI side has asked the library thread to end (StopLibThread): waits no
// longer sleep and the thread makes its way to its exit sequence.
bool libThreadEndRequested();
// Library thread: the game's sleep; ends early when the end of the thread or an interrupt
// is asked for.
void sleepUnlessEnding(int32_t ms);

// The game timer.
extern std::atomic<int32_t> timerInterval;
void armTimer();
void cancelTimer();
// The setTimer callback's work: stores the interval; a timer that is armed (not cancelled)
// is armed again at once with it when it changed.
void setTimerInterval(int32_t ms);
// True when the timer was last armed, false after a cancel (and before the first arming).
bool isTimerArmed();
// Arms the timer if it was cancelled: a slot operation that ended before reaching the
// engine calls it, so the counter the slot dialog stopped runs again.
void rearmCancelledTimer();
// Milliseconds of the process's monotonic clock.
int64_t clockMs();
extern std::atomic<int64_t> msCountBase;

// Engine callbacks (library thread).
void installPlayerCallbacks();
// Grouped content and the error report (library thread).
void refreshPage();
// The whole grouped content, every part marked changed: for a page that was loaded again.
void resendWholeContent();
void clearJsBuffer();
void appendJsBuffer(const std::string& script);
// After an engine operation: nothing when ok; otherwise the error report, waiting for
// "errorResult".
void checkEngineResult(bool ok);
// Save slots: the library thread's handling of a chosen slot, and the UI thread's list.
void openSlot(int32_t slot);
void saveSlot(int32_t slot);
PageValue buildSlotList(bool forOpening);
