// Loading the changed game file again (reload.h). Restarting is the page's own restart;
// keeping the place goes through the engine's public save and open: the world is saved to a
// state file in the user's runtime folder, the game file is loaded again and the state
// opened, so the start location does not run. The state names the old game's checksum,
// which the edited game no longer has; DEBUG, which lets a state of another game open, is
// set in the new world just for that open (the state then brings the game's own variables
// back, DEBUG among them). The state file is removed afterwards.
#include "reload.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "exchange.h"
#include "gamesound.h"
#include "libthread.h"
#include "presentation/skin.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "syncstate.h"
#include "zlt.h"

bool restartChangedGame() {
    const std::string path = getString(gameFilePath);
    if (path.empty() || libThreadEnded() || stopIsPending()) return false;
    const bool wasRunning = isGameRunning();
    if (wasRunning) stopGame();
    // Without a stop under way, a running game's restart was dropped: the thread is busy.
    if (wasRunning && !stopIsPending()) return false;
    runGame(path);
    return true;
}

bool continueChangedGame() {
    const std::string path = getString(gameFilePath);
    if (path.empty() || !isGameRunning() || stopIsPending() || startIsKept() || libThreadEnded()) return false;
    if (syncTable() == nullptr || !checkForSingleEvent(evLibIsReady)) return false;
    postText(evReloadGame, path);
    return true;
}

std::string reloadStatePath() {
    return std::string(g_get_user_runtime_dir()) + "/velnor-reload-" + std::to_string(::getpid()) + ".state";
}

void reloadKeepingPlace(const std::string& path) {
    clearJsBuffer();
    const std::string state = reloadStatePath();
    if (!ZLTSaveGame(utf8ToWide(state), false)) {
        checkEngineResult(false);
        return;
    }
    gameSound().close(true, "");
    if (!ZLTLoadGameWorld(utf8ToWide(path))) {
        std::remove(state.c_str());
        checkEngineResult(false);
        return;
    }
    ZLTExecString(u"DEBUG = 1");
    clearSkinChanges();
    markSkinAllChanged();
    const bool opened = ZLTOpenSavedGame(utf8ToWide(state), true);
    std::remove(state.c_str());
    checkEngineResult(opened);
    armTimer();
}
