// The states the player keeps by itself: the continue point ("continue.sav" and its details
// in the game's save folder, written when the window closes and after every five minutes of
// play in which something happened) and the turns that can be taken back (the state before
// each action, object selection, input-line command or EXEC link, the last 50, in a folder of
// memory-backed files under XDG_RUNTIME_DIR).
//
// Invariants: everything but the two UI calls runs on the library thread, between requests
// or inside the one being served, never while a dialog of the game is open; the continue
// point and its details are replaced only by a save that succeeded (temporary file, then
// rename), so a failed or killed save leaves the old one; the turns are forgotten when a game
// starts or stops, when a slot or the continue point is opened, and when the thread ends.
#pragma once

#include <cstdint>

#include "protocol/pagevalue.h"

// How long play may go on without a continue point being written, in ms: five minutes, or
// VELNOR_CONTINUE_INTERVAL_MS when that is set to a positive number (tests).
int64_t continueInterval();

// Library thread.
// A game start: `loaded` is whether its world was loaded. Forgets the turns and restarts the
// five-minute mark. True when the start asked for the continue point (and it was then opened
// instead of the start location: the caller runs the start location otherwise).
bool startKeptStates(bool loaded);
// The game stops: the continue point is written first when the stop was asked for so.
void stopKeptStates();
// Before a request of the player is served: keeps the turn when the request is one.
void keepTurnBefore(int event);
// After a request was served: notes that something happened, writes the continue point at
// the five-minute mark, and tells the page when undo became possible or impossible.
void afterRequestServed(int event);
// A state was opened (a slot): the turns kept before belong to another story.
void forgetTurns();
// Opens the newest kept turn and drops it; nothing when there is none.
void undoTurn();
// The page was loaded again: it is told whether undo is possible.
void resendUndoAvailability();
// Writes the continue point now; false when it could not be written (the old one stays).
bool keepContinuePoint();
// The thread ends: the kept turns' files are removed.
void releaseKeptStates();
// The number of turns kept (tests).
size_t keptTurnCount();

// UI thread.
// The next stop of the game writes the continue point first (the window closes).
void keepContinuePointWithStop();
// The next game start opens the continue point instead of running the start location.
void setStartFromContinuePoint(bool fromContinuePoint);
// The continue point's details for the page: an object (empty when the details are missing
// or unreadable), or null when there is no continue point.
PageValue continuePointDetails();
