// The 14 methods of the page object ZltLibAwesomium, run on the UI thread. Each turns the
// page's call into a request to the library thread, an answer to a waiting dialog, or a
// page call of its own. Requests that need an idle library thread are dropped when it is
// busy; after the library thread has ended every request is dropped.
#include <string>

#include "dispatcher.h"
#include "exchange.h"
#include "libthread.h"
#include "syncstate.h"
#include "../player/config.h"
#include "../player/utils.h"

namespace {

// True when the arguments hold at least `count` values; otherwise the method's message.
bool hasArguments(const PageValue& arguments, size_t count, const char* message) {
    if (arguments.size() >= count) return true;
    reportBridgeError(message);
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
    "<h2>Velnor</h2>Игра не открыта.<br />Откройте файл игры (.zlt) в Velnor из файлового "
    "менеджера или запустите <code>velnor ИГРА.zlt</code> (можно указать и папку игры).";

void restartGame(const PageValue&) {
    const std::string path = getString(gameFilePath);
    if (path.empty()) {
        PageValue content = PageValue::object();
        content["main"] = pageString(noGameText);
        jsCallApi("zltSetGroupedContent", content);
        return;
    }
    if (isGameRunning()) stopGame();
    runGame(path);
}

void executeAction(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для executeAction!")) return;
    postIfIdle(evExecuteAction, pageToInteger(arguments[0]));
}

void selectObject(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для selectObject!")) return;
    postIfIdle(evSelectObject, pageToInteger(arguments[0]));
}

void loadGame(const PageValue&) {
    cancelTimer();
    jsCallApi("zltShowSaveSlotsDialog", buildSlotList(true));
}

void saveGame(const PageValue&) {
    cancelTimer();
    jsCallApi("zltShowSaveSlotsDialog", buildSlotList(false));
}

void saveSlotSelected(const PageValue& arguments) {
    if (!hasArguments(arguments, 2, "Не указаны параметры для saveSlotSelected!")) return;
    const int32_t slot = pageToInteger(arguments[0]);
    const int32_t mode = pageToInteger(arguments[1]);
    if (slot == -1) {
        armTimer();
        return;
    }
    if (!postIfIdle(mode == 1 ? evLoadSavedGame : evSaveGame, slot)) {
        // The selection is dropped; the counter the slot dialog stopped runs again.
        armTimer();
    }
}

void msgResult(const PageValue&) {
    if (!libraryGone()) runSyncEvent(evMsgClosed);
}

void errorResult(const PageValue&) {
    if (!libraryGone()) runSyncEvent(evErrorClosed);
}

void userMenuResult(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для userMenuResult!")) return;
    if (!libraryGone()) postIndex(evMenuClosed, pageToInteger(arguments[0]));
}

void inputResult(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для inputResult!")) return;
    if (!libraryGone()) postText(evInputClosed, pageToString(arguments[0]));
}

void setMute(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для setMute!")) return;
    if (!libraryGone()) postMute(evMute, pageToBoolean(arguments[0]));
}

void setInputString(const PageValue& arguments) {
    if (!hasArguments(arguments, 1, "Не указан параметр для setInputString!")) return;
    if (!libraryGone()) postText(evInputStringChanged, pageToString(arguments[0]));
}

void runInputString(const PageValue&) {
    if (!libraryGone()) runSyncEvent(evInputStringEntered);
}

void alert(const PageValue& arguments) {
    showBridgeMessage(arguments.empty() ? std::string() : pageToString(arguments[0]), "");
}

}  // namespace

void MethodDispatcher::bindJsMethods(uint32_t objectId) {
    static const std::pair<const char*, void (*)(const PageValue&)> methods[] = {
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
    };
    for (const auto& [name, handler] : methods) bind(objectId, name, handler);
}
