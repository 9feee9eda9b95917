// The library thread and the UI side of the exchange with it. The UI thread calls these;
// the engine runs only on the library thread.
#pragma once

#include <functional>
#include <string>

#include "protocol/pagevalue.h"

class PageView;

// Where page calls go (UI thread). Set before StartLibThread.
void setPageView(PageView* view);
// Called on the library thread whenever a page call becomes pending, so that the UI loop
// can run onUpdate at once instead of at its next timer turn. Set before StartLibThread.
void setUiWakeup(std::function<void()> wake);

void StartLibThread();
// Ends the library thread: the running code is interrupted, every wait of the library
// thread ends, and a stop posted before is still served. Never blocks: while the thread has
// not ended yet it calls turnUiLoop (which turns the UI loop once, so that boxes the thread
// shows meanwhile are shown and answered) and gives up, returning false and leaving the
// thread as it is, as soon as that returns false. True when the thread has ended and
// everything is released (also when none was running).
bool StopLibThread(const std::function<bool()>& turnUiLoop);
// Starts the game. Replacing a running game needs an idle library thread (otherwise the
// start is dropped); with no game running, or while its stop is under way, the start is
// kept and posted by onUpdate once the thread is idle (a later start replaces it).
void runGame(const std::string& path);
// Posts a stop if the library thread is idle and returns at once; the game counts as
// running until onUpdate has seen the stop done. keepContinuePoint: the library thread
// writes the continue point before it stops the game (the window closes); a stop that is
// dropped writes nothing.
void stopGame(bool keepContinuePoint = false);
void executeCode(const std::string& code);
bool isGameRunning();
// A start waits to be posted / a stop has been posted and is not done yet.
bool startIsKept();
bool stopIsPending();
// True from the end of the library thread until StopLibThread; every request is dropped
// then (and also when no library thread runs at all).
bool libThreadEnded();

// The UI loop's turn: a zero-timeout poll of evJsCallPending, then processPendingJsCall;
// then a finished stop and a kept start are taken care of.
void onUpdate();
void processPendingJsCall();
// Calls a global page function on the UI thread (through the page view).
void jsCallApi(const std::string& name, const PageValue& argument);
