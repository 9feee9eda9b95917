// What the UI side knows about the page beyond the grouped content, so that a page loaded
// again (after its web process ended) gets back what it showed: the dialog the game waits
// on, the save-slot chooser, the picture, the input line and the busy state. Also when the
// page is told that the game is busy. UI thread only.
#pragma once

#include <string>

#include "protocol/pagevalue.h"

// Every page call the UI thread makes passes here (jsCallApi).
void notePageCall(const std::string& function, const PageValue& argument);
// The page's answer methods: the dialog they answer is closed.
void noteDialogAnswered(const std::string& method);
// The page's "setInputString": the input line's text.
void noteInputLine(const std::string& text);

// Tells the page, through its optional function zltSetBusy, whether the library thread is
// running a request now (a dialog the game opened does not count). Calls only on a change.
void reportBusyToPage();

// The page is gone and loads again: the library thread's page calls wait until it has
// loaded, and the first "restartGame" of the new page does not restart a running game.
void beginPageReload();
// True while the page calls wait for the page that loads again.
bool pageCallsHeld();
// The page has loaded (or its load failed): it gets back what it showed.
void pageLoadFinished();
// "restartGame": true when the call is the start of the page that loaded again while a game
// runs; the page then gets back what it showed, and the game goes on.
bool takeRestartOfReloadedPage();
// Forgets everything (a new library thread, tests).
void resetPageWatch();
