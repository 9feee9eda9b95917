// The library thread and the UI side of the exchange with it. The UI thread calls these;
// the engine runs only on the library thread.
#pragma once

#include <functional>
#include <string>

#include "pagevalue.h"

class PageView;

// Where page calls go (UI thread). Set before StartLibThread.
void setPageView(PageView* view);
// Called on the library thread whenever a page call becomes pending, so that the UI loop
// can run onUpdate at once instead of at its next timer turn. Set before StartLibThread.
void setUiWakeup(std::function<void()> wake);

void StartLibThread();
void StopLibThread();
void runGame(const std::string& path);
void stopGame();
void executeCode(const std::string& code);
bool isGameRunning();
// True from the end of the library thread until StopLibThread; every request is dropped
// then (and also when no library thread runs at all).
bool libThreadEnded();

// The UI loop's turn: a zero-timeout poll of evJsCallPending, then processPendingJsCall.
void onUpdate();
void processPendingJsCall();
// Calls a global page function on the UI thread (through the page view).
void jsCallApi(const std::string& name, const PageValue& argument);
