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
    // Not a request of the table's original order either: the UI asks the library thread,
    // which owns the game timer, to stop it or to arm it again (the slot dialog). Applied
    // before any tick is run and while the thread stays idle (see libthread.cpp).
    evTimerRequest = 21,
    // The game file changed and the user asked to load it again keeping the place
    // (reload.h): served like the other requests, after them.
    evReloadGame = 22,
    // Takes the last turn back (the page's "undoTurn"); served like the other requests.
    evUndo = 23,
    syncObjectCount = 24
};

// Either thread.
void runSyncEvent(int index);
bool checkForSingleEvent(int index);
void waitForSingleEvent(int index);

// Library thread: the payload posted with a request or an answer, taken once its event has
// been consumed. Every event has a payload of its own; a second post of the same event before
// it is taken replaces the first (the event holds one signal), and taking the payload also
// takes that second signal, so the request is served once, with the latest payload. What a
// wait that ended without a signal takes is empty (text "", index 0, mute false).
std::string takeSharedText(int event);
int32_t takeSharedIndex(int event);
bool takeSharedMute(int event);
// The index payload, taken as takeSharedIndex takes it, when it is not 0; 0 otherwise, and
// then neither the payload nor the sync table is touched (a cheap look between requests).
int32_t takeSharedIndexIfSet(int event);

// Library thread: hands the page call to the UI thread and returns when it has been made.
// Once the end of the library thread was asked for, it returns at once without a call.
void jsCallApiFromLib(const std::string& name, const PageValue& argument);
// True once the UI side has asked the library thread to end (StopLibThread): waits no
// longer sleep and the thread makes its way to its exit sequence.
bool libThreadEndRequested();
// Library thread: the game's sleep; ends early when the end of the thread or an interrupt
// is asked for.
void sleepUnlessEnding(int32_t ms);

// The game timer. The library thread owns it: only it arms and cancels it. The UI thread asks
// for a cancel or a new arming with requestTimerCancel / requestTimerArm.
extern std::atomic<int32_t> timerInterval;
// Library thread.
void armTimer();
// Also drops a tick that fell due before the cancel and was not run yet.
void cancelTimer();
// The setTimer callback's work: stores the interval; a timer that is armed (not cancelled)
// is armed again at once with it when it changed.
void setTimerInterval(int32_t ms);
// True when the timer was last armed, false after a cancel (and before the first arming).
// Read on any thread; written on the library thread only.
bool isTimerArmed();
// Arms the timer if it was cancelled: a slot operation that ended before reaching the
// engine calls it, so the counter the slot dialog stopped runs again.
void rearmCancelledTimer();
// Applies a cancel or arming the UI asked for, when one is pending. Library thread.
void servePendingTimerRequest();
// Applies the request whose signal was consumed already. Library thread.
void serveTimerRequest();
// The index payload of evTimerRequest; 0 when none is pending.
enum TimerRequestKind : int32_t { timerRequestNone = 0, timerRequestCancel = 1, timerRequestArm = 2 };
// UI thread: posts the request (never waits); a later request replaces one not served yet.
void requestTimerCancel();
void requestTimerArm();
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
