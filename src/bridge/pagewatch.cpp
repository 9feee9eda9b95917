// What the UI side remembers about the page, and the page's recovery after a reload.
//
// Invariants:
// - touched on the UI thread only;
// - a remembered dialog is one the page was asked to show and has not answered; the library
//   thread waits for its answer, so a page loaded again must show it, or the game would
//   wait for ever;
// - while calls are held, no page call of the library thread reaches the half-loaded page;
//   they are made, in order, once it has loaded and has been given back what it showed.
#include "pagewatch.h"

#include <optional>

#include "exchange.h"
#include "libthread.h"
#include "protocol/protocol.h"
#include "syncstate.h"

namespace {

struct RememberedCall {
    std::string function;
    PageValue argument;
};

struct PageWatch {
    std::optional<RememberedCall> gameDialog;  // zltMsg, zltMenu, zltInput or zltError
    std::optional<PageValue> slotDialog;       // zltShowSaveSlotsDialog
    std::optional<PageValue> picture;          // the last zltView
    std::optional<PageValue> inputLine;        // the input line's last text
    bool busyShown = false;                    // the page was last told "busy"
    bool holdCalls = false;                    // the page loads again
    bool restored = false;                     // the reloaded page got back what it showed
    bool swallowRestart = false;               // its first "restartGame" is not a restart
};

PageWatch watch;

// The reloaded page gets the whole content from the library thread (when it has served
// what it is busy with) and, from here, what else it showed.
void restorePage() {
    watch.restored = true;
    watch.holdCalls = false;
    watch.busyShown = false;
    if (isGameRunning() && !libThreadEnded()) runSyncEvent(evResendContent);
    // Copies: each call below is noted again.
    const PageWatch shown = watch;
    if (shown.picture) jsCallApi("zltView", *shown.picture);
    if (shown.inputLine) jsCallApi("zltSetInputString", *shown.inputLine);
    if (shown.slotDialog) jsCallApi("zltShowSaveSlotsDialog", *shown.slotDialog);
    if (shown.gameDialog) jsCallApi(shown.gameDialog->function, shown.gameDialog->argument);
}

}  // namespace

void notePageCall(const std::string& function, const PageValue& argument) {
    if (opensGameDialog(function)) {
        // A game that waits for the user is not busy: the page hears so before the dialog
        // shows, so that it never shows both.
        if (watch.busyShown) {
            watch.busyShown = false;
            jsCallApi("zltSetBusy", PageValue(false));
        }
        watch.gameDialog = RememberedCall{function, argument};
    }
    else if (function == "zltShowSaveSlotsDialog") watch.slotDialog = argument;
    else if (function == "zltView") watch.picture = argument;
    else if (function == "zltSetInputString") watch.inputLine = argument;
}

void noteDialogAnswered(const std::string& method) {
    if (answersGameDialog(method)) watch.gameDialog.reset();
    else if (method == "saveSlotSelected") watch.slotDialog.reset();
}

void noteInputLine(const std::string& text) { watch.inputLine = pageString(text); }

void reportBusyToPage() {
    if (watch.holdCalls) return;
    // Until the library thread waits for the answer of a dialog it has opened, it still
    // counts as running; the dialog is what counts.
    const bool busy = libActivity() == LibActivity::running && !watch.gameDialog;
    if (busy == watch.busyShown) return;
    watch.busyShown = busy;
    jsCallApi("zltSetBusy", PageValue(busy));
}

void beginPageReload() {
    watch.holdCalls = true;
    watch.restored = false;
    watch.busyShown = false;
    watch.swallowRestart = isGameRunning() && !libThreadEnded();
}

bool pageCallsHeld() { return watch.holdCalls; }

void pageLoadFinished() {
    if (watch.holdCalls && !watch.restored) restorePage();
}

bool takeRestartOfReloadedPage() {
    if (!watch.swallowRestart) return false;
    watch.swallowRestart = false;
    if (!watch.restored) restorePage();
    return true;
}

void resetPageWatch() { watch = PageWatch(); }
