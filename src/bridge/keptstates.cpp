// The continue point and the turns that can be taken back (see keptstates.h).
#include "keptstates.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "exchange.h"
#include "gamesound.h"
#include "savedetails.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "zlt.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t turnLimit = 50;
constexpr int64_t fiveMinutes = 5 * 60 * 1000;
constexpr const char* folderPrefix = "velnor-turns-";

// Set on the UI thread, taken on the library thread.
std::atomic<bool> keepWithStop{false};
std::atomic<bool> startFromContinue{false};

// Library thread only.
struct Turns {
    fs::path folder;          // empty until the first turn is kept
    std::deque<size_t> ids;   // oldest first; file "<id>.sav" in the folder
};
Turns turns;
bool gameLoaded = false;
bool playedSinceKept = false;   // a request of the player was served since the last keeping
int64_t lastKept = 0;           // clockMs() of the game start or of the last continue point
std::optional<bool> undoShown;  // what the page was last told

bool isTurn(int event) {
    return event == evExecuteAction || event == evSelectObject || event == evInputStringEntered ||
           event == evExecuteCode;
}

bool isPlay(int event) { return isTurn(event) || event == evLoadSavedGame || event == evUndo; }

// A folder whose files live in memory: writing a turn there costs no disk (the engine's safe
// write syncs each file, which on a disk takes milliseconds a click).
bool inMemory(const char* folder) {
    struct statfs fs {};
    if (!folder || !*folder || ::statfs(folder, &fs) != 0) return false;
    constexpr long tmpfsMagic = 0x01021994, ramfsMagic = 0x858458f6;
    return fs.f_type == tmpfsMagic || fs.f_type == ramfsMagic;
}

// Where the turns' files go: the runtime folder when it is in memory, else /dev/shm when that
// is, else the runtime folder or the temporary folder as they are.
fs::path turnsParent() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    const bool hasRuntime = runtime && *runtime && fs::is_directory(runtime, error);
    if (hasRuntime && inMemory(runtime)) return runtime;
    if (inMemory("/dev/shm")) return "/dev/shm";
    if (hasRuntime) return runtime;
    return g_get_tmp_dir();
}

// Folders of turns left by players that are no longer running.
void removeStaleTurnFolders(const fs::path& parent) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(folderPrefix)) continue;
        const std::string owner = name.substr(std::string(folderPrefix).size());
        const long pid = std::strtol(owner.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

bool ensureTurnsFolder() {
    if (!turns.folder.empty()) return true;
    const fs::path parent = turnsParent();
    removeStaleTurnFolders(parent);
    const fs::path folder = parent / (folderPrefix + std::to_string(::getpid()));
    // In a folder others can write to (/dev/shm), a name made before us is not taken: only a
    // real folder of our own, never a link someone laid there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if (::chmod(folder.c_str(), 0700) != 0) return false;
    turns.folder = folder;
    return true;
}

std::string turnFile(size_t id) { return (turns.folder / (std::to_string(id) + ".sav")).string(); }

void tellUndoAvailability(bool force) {
    const bool available = !turns.ids.empty();
    if (!force && undoShown == available) return;
    undoShown = available;
    jsCallApiFromLib("zltUndoAvailable", PageValue(available));
}

// Opens a state kept by the player; the sounds stop first, as for a slot.
bool openKeptState(const std::string& path, bool reportFailure) {
    gameSound().close(true, "");
    const bool opened = ZLTOpenSavedGame(utf8ToWide(path), true);
    if (reportFailure) checkEngineResult(opened);
    return opened;
}

}  // namespace

int64_t continueInterval() {
    static const int64_t interval = [] {
        const char* text = std::getenv("VELNOR_CONTINUE_INTERVAL_MS");
        const long long n = text ? std::atoll(text) : 0;
        return n > 0 ? static_cast<int64_t>(n) : fiveMinutes;
    }();
    return interval;
}

bool keepContinuePoint() {
    if (!gameLoaded) return false;
    const std::string folder = getString(saveDir);
    if (!dirExists(folder) && !createDirs(folder)) return false;
    const std::string state = continueStatePath();
    const bool saved = ZLTKeepGameState(utf8ToWide(nativePath(state)));
    lastKept = clockMs();
    if (!saved) {
        std::fprintf(stderr, "velnor: the continue point could not be written; the previous one stays\n");
        return false;
    }
    playedSinceKept = false;
    writeDetails(continueDetailsPath(), describeSavedState(state));
    return true;
}

bool startKeptStates(bool loaded) {
    forgetTurns();
    gameLoaded = loaded;
    playedSinceKept = false;
    lastKept = clockMs();
    const bool fromContinue = startFromContinue.exchange(false);
    tellUndoAvailability(false);
    if (!loaded || !fromContinue || !fileExists(continueStatePath())) return false;
    return openKeptState(nativePath(continueStatePath()), true);
}

void stopKeptStates() {
    if (keepWithStop.exchange(false)) keepContinuePoint();
    forgetTurns();
    gameLoaded = false;
}

void keepTurnBefore(int event) {
    if (!gameLoaded || !isTurn(event) || !ensureTurnsFolder()) return;
    const size_t id = turns.ids.empty() ? 0 : (turns.ids.back() + 1) % turnLimit;
    if (turns.ids.size() == turnLimit) turns.ids.pop_front();  // its file is the one reused
    if (ZLTKeepGameState(utf8ToWide(turnFile(id)))) turns.ids.push_back(id);
}

void afterRequestServed(int event) {
    if (!gameLoaded) return;
    if (isPlay(event)) playedSinceKept = true;
    if (playedSinceKept && clockMs() - lastKept >= continueInterval()) keepContinuePoint();
    tellUndoAvailability(false);
}

void forgetTurns() {
    for (size_t id : turns.ids) ::unlink(turnFile(id).c_str());
    turns.ids.clear();
}

void undoTurn() {
    if (turns.ids.empty()) return;
    const size_t id = turns.ids.back();
    turns.ids.pop_back();
    openKeptState(turnFile(id), true);
    ::unlink(turnFile(id).c_str());
}

void resendUndoAvailability() { tellUndoAvailability(true); }

void releaseKeptStates() {
    forgetTurns();
    if (!turns.folder.empty()) {
        std::error_code ignored;
        fs::remove_all(turns.folder, ignored);
        turns.folder.clear();
    }
    gameLoaded = false;
    undoShown.reset();
}

size_t keptTurnCount() { return turns.ids.size(); }

void keepContinuePointWithStop() { keepWithStop = true; }

void setStartFromContinuePoint(bool fromContinuePoint) { startFromContinue = fromContinuePoint; }

PageValue continuePointDetails() {
    if (!fileExists(continueStatePath())) return nullptr;
    PageValue details = readDetails(continueDetailsPath(), continueStatePath());
    return details.is_object() ? details : PageValue::object();
}
