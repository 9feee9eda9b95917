// The page methods of the continue point and of undo. None of them waits for the library
// thread: the continue point's details are read from the save folder here, the start and the
// undo are requests the library thread serves.
#include "savemethods.h"

#include <string>

#include "exchange.h"
#include "interfacestrings.h"
#include "keptstates.h"
#include "libthread.h"
#include "pagewatch.h"
#include "savedetails.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "syncstate.h"

void getContinuePoint(const PageValue&) {
    // The page's first call when it asks about a continue point: it learns the player's
    // language before anything is shown in it.
    if (!libThreadEnded()) sendInterfaceStrings();
    // A running game (the page loaded again after its web process ended) is not asked about:
    // the page then starts as before, and that start is the page's return to the game.
    const std::string path = getString(gameFilePath);
    const bool offered = !isGameRunning() && !path.empty();
    const PageValue details = offered ? continuePointDetails() : PageValue(nullptr);
    // Nothing to continue at the page's first start: the game starts now rather than when the
    // page's "restartGame" comes back (a round trip through a web process that is still busy
    // with its start), and the page is told that it has started (false).
    if (offered && details.is_null() && !pageCallsHeld() && !libThreadEnded()) {
        setStartFromContinuePoint(false);
        runGame(path);
        jsCallApi("zltContinuePoint", PageValue(false));
        return;
    }
    jsCallApi("zltContinuePoint", details);
}

void continueGame(const PageValue&) {
    const std::string path = getString(gameFilePath);
    if (path.empty() || isGameRunning() || syncTable() == nullptr || libThreadEnded()) return;
    setStartFromContinuePoint(true);
    runGame(path);
}

void undoTurn(const PageValue&) {
    if (syncTable() == nullptr || libThreadEnded() || stopIsPending() || startIsKept()) return;
    if (!checkForSingleEvent(evLibIsReady)) return;
    runSyncEvent(evUndo);
}
