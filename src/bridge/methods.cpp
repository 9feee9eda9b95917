// The 14 methods of the page object ZltLibAwesomium, then "interruptGame", "setPreference" and
// "saveTranscript" (comfort.cpp), the home screen's (homemethods.cpp) and those of the kept
// states (savemethods.cpp), run on the UI thread. Each turns the page's call into a request to the library thread, an answer
// to a waiting dialog, an interrupt of the running code, a request to stop or arm the game
// timer (which the library thread owns), or a page call of its own. Requests that need an idle library thread are dropped when it is
// busy; after the library thread has ended every request is dropped.
#include <string>

#include "comfort.h"
#include "dispatcher.h"
#include "exchange.h"
#include "interfacestrings.h"
#include "gamehome.h"
#include "keptstates.h"
#include "libthread.h"
#include "pagewatch.h"
#include "protocol/protocol.h"
#include "savemethods.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "syncstate.h"

namespace {

// True when the arguments hold at least `count` values; otherwise the method's message.
bool hasArguments(const PageValue& arguments, size_t count, const char* message) {
    if (arguments.size() >= count) return true;
    showError(message);
    return false;
}

bool libraryGone() { return syncTable() == nullptr || libThreadEnded(); }

// An idle-checked request: posted only when the library thread is idle, and not while a
// restart or a start is under way (the game it would act on is going).
bool postIfIdle(int event, int32_t index) {
    if (libraryGone() || stopIsPending() || startIsKept()) return false;
    if (!checkForSingleEvent(evLibIsReady)) return false;
    postIndex(event, index);
    return true;
}

// What the page shows when the player was started without a game: there is nothing to
// start, and an attempt would only end in the engine's report about an empty file name.
constexpr const char* noGameText =
    velnor::trMark("<h2>Velnor</h2>Игра не открыта.<br />Откройте файл игры (.zlt) в Velnor из файлового "
                   "менеджера или запустите <code>velnor ИГРА.zlt</code> (можно указать и папку игры).");

void startOrResume() {
    // The page loaded again after its web process ended: the game goes on where it was.
    if (takeRestartOfReloadedPage()) return;
    setStartFromContinuePoint(false);
    const std::string path = getString(gameFilePath);
    if (path.empty()) {
        PageValue content = PageValue::object();
        content["main"] = pageString(velnor::tr(noGameText));
        jsCallApi("zltSetGroupedContent", content);
        return;
    }
    if (isGameRunning()) stopGame();
    runGame(path);
}

// The page's first call: it learns the player's language before the game shows anything in
// it (the game's first texts come in a later turn of the UI loop; a page loaded again gets the
// strings before what it showed is given back). After the library thread has ended the page
// gets nothing more.
void restartGame(const PageValue&) {
    const bool reloaded = pageCallsHeld();
    if (reloaded && !libraryGone()) sendInterfaceStrings();
    startOrResume();
    if (!reloaded && !libraryGone()) sendInterfaceStrings();
}

void executeAction(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для executeAction!"))) return;
    postIfIdle(evExecuteAction, pageToInteger(arguments[0]));
}

void selectObject(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для selectObject!"))) return;
    postIfIdle(evSelectObject, pageToInteger(arguments[0]));
}

// The slot dialog stops the counter; the library thread, which owns the timer, is asked to.
void loadGame(const PageValue&) {
    requestTimerCancel();
    jsCallApi("zltShowSaveSlotsDialog", buildSlotList(true));
}

void saveGame(const PageValue&) {
    requestTimerCancel();
    jsCallApi("zltShowSaveSlotsDialog", buildSlotList(false));
}

void saveSlotSelected(const PageValue& arguments) {
    if (!hasArguments(arguments, 2, velnor::tr("Не указаны параметры для saveSlotSelected!"))) return;
    const int32_t slot = pageToInteger(arguments[0]);
    const int32_t mode = pageToInteger(arguments[1]);
    noteDialogAnswered("saveSlotSelected");
    if (slot == -1) {
        requestTimerArm();
        return;
    }
    if (!postIfIdle(mode == 1 ? evLoadSavedGame : evSaveGame, slot)) {
        // The selection is dropped; the counter the slot dialog stopped runs again.
        requestTimerArm();
    }
}

void msgResult(const PageValue&) {
    noteDialogAnswered("msgResult");
    if (!libraryGone()) runSyncEvent(evMsgClosed);
}

void errorResult(const PageValue&) {
    noteDialogAnswered("errorResult");
    if (!libraryGone()) runSyncEvent(evErrorClosed);
}

void userMenuResult(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для userMenuResult!"))) return;
    noteDialogAnswered("userMenuResult");
    if (!libraryGone()) postIndex(evMenuClosed, pageToInteger(arguments[0]));
}

void inputResult(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для inputResult!"))) return;
    noteDialogAnswered("inputResult");
    if (!libraryGone()) postText(evInputClosed, engineTextFromPage(pageToString(arguments[0])));
}

void setMute(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для setMute!"))) return;
    if (!libraryGone()) postMute(evMute, pageToBoolean(arguments[0]));
}

void setInputString(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, velnor::tr("Не указан параметр для setInputString!"))) return;
    const std::string text = pageToString(arguments[0]);
    noteInputLine(text);
    if (!libraryGone()) postText(evInputStringChanged, engineTextFromPage(text));
}

void runInputString(const PageValue&) {
    if (!libraryGone()) runSyncEvent(evInputStringEntered);
}

void alert(const PageValue& arguments) {
    report(arguments.empty() ? std::string() : pageToString(arguments[0]), "");
}

// Not one of the fourteen: stops the game's code that runs now (an endless loop, a long
// wait). Never dropped for a busy library thread, which is what it is for; while the thread
// is idle or a dialog waits for the user it does nothing.
void interruptGame(const PageValue&) {
    if (!libraryGone()) interruptRunningCode();
}

}  // namespace

void MethodDispatcher::bindJsMethods(uint32_t objectId) {
    static const std::pair<std::string_view, void (*)(const PageValue&)> handlers[] = {
        {"restartGame", restartGame},
        {"executeAction", executeAction},
        {"selectObject", selectObject},
        {"loadGame", loadGame},
        {"saveGame", saveGame},
        {"saveSlotSelected", saveSlotSelected},
        {"msgResult", msgResult},
        {"errorResult", errorResult},
        {"userMenuResult", userMenuResult},
        {"inputResult", inputResult},
        {"setMute", setMute},
        {"setInputString", setInputString},
        {"runInputString", runInputString},
        {"alert", alert},
        {"interruptGame", interruptGame},
        {"setPreference", setPreferenceMethod},
        {"saveTranscript", saveTranscriptMethod},
        {"getContinuePoint", getContinuePoint},
        {"continueGame", continueGame},
        {"undoTurn", undoTurn},
    };
    // The methods of the protocol table, in its order, each to its handler; the home
    // screen's methods have theirs in homemethods.cpp.
    for (const PageMethod& method : pageMethods()) {
        for (const auto& [name, handler] : handlers) {
            if (name == method.name) bind(objectId, std::string(name), handler);
        }
        if (HomeMethod home = homeMethodHandler(method.name)) bind(objectId, std::string(method.name), home);
    }
}
