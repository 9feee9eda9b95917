// The player's 19 engine callbacks. Each runs on the library thread inside the engine
// operation being served, and turns the engine's request into a page call, a sound
// operation, a change of player state or an answer computed on the spot. The message, menu
// and input callbacks wait for the user's answer.
//
// Invariants: the menu item list is touched only on the library thread; it lives as long as
// the process and only the engine empties it (through deleteMenu). A file a game names is
// opened or written only inside its folder (saved states: the save folder; pictures and
// sounds: the game folder) and only when it is a regular file (paths.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "content.h"
#include "exchange.h"
#include "gamesound.h"
#include "presentation/pagetext.h"
#include "presentation/skin.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/paths.h"
#include "shell/picturesize.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

struct MenuItem {
    std::string image;  // picture path with backslashes
    std::string desc;
};

std::vector<MenuItem> menuItems;

std::string utf8(const char16_t* text) { return wideToUtf8(text); }

// Copies at most `capacity` code units of the answer into the engine's buffer, never
// leaving the first half of a surrogate pair at the end.
void copyToBuffer(const ZLTCallArgs& a, const std::u16string& answer) {
    if (a.buffer == nullptr || a.capacity <= 0) return;
    size_t count = std::min(answer.size(), static_cast<size_t>(a.capacity));
    if (count > 0 && count < answer.size() && answer[count - 1] >= 0xD800 &&
        answer[count - 1] <= 0xDBFF)
        --count;
    std::copy_n(answer.data(), count, a.buffer);
    a.buffer[count] = u'\0';
}

// The game-relative picture path as the file is named on disk, with backslashes; absent
// when there is no such file under the game folder.
std::optional<std::string> pictureOnDisk(const std::string& path) {
    const std::string folder = getString(contentPath);
    const std::optional<std::string> found = resolveGamePath(folder, path);
    if (!found || !isRegularFile(*found)) return std::nullopt;
    namespace fs = std::filesystem;
    const fs::path base = fs::path(nativePath(folder)).lexically_normal();
    const fs::path relative = fs::path(*found).lexically_normal().lexically_relative(base);
    const std::string text = relative.generic_string();
    if (text.empty() || text == "." || text.starts_with("..")) return path;
    return toBackslashes(text);
}

int32_t isPlaying(const ZLTCallArgs& a) { return gameSound().isPlaying(utf8(a.text)) ? 1 : 0; }

int32_t playFile(const ZLTCallArgs& a) {
    gameSound().play(utf8(a.text), a.num1);
    return 0;
}

int32_t closeFile(const ZLTCallArgs& a) {
    gameSound().close(a.text == nullptr, utf8(a.text));
    return 0;
}

int32_t showImage(const ZLTCallArgs& a) {
    const std::string path = toBackslashes(gameRelativeName(utf8(a.text)));
    if (path.empty()) {
        jsCallApiFromLib("zltView", pageString(""));
        return 0;
    }
    // A picture that is not there, or one too large for the page to decode, empties the
    // view: the previous picture must not stay as if it were the new one.
    const std::optional<std::string> found = pictureOnDisk(path);
    const std::optional<std::string> file = resolveGamePath(getString(contentPath), path);
    const bool shown = found && file && !isPictureTooLarge(*file);
    jsCallApiFromLib("zltView", pageString(shown ? *found : std::string()));
    return 0;
}

int32_t showWindow(const ZLTCallArgs& a) {
    setPaneVisible(a.num1, a.num2);
    return 0;
}

int32_t deleteMenu(const ZLTCallArgs&) {
    menuItems.clear();
    return 0;
}

int32_t addMenuItem(const ZLTCallArgs& a) {
    menuItems.push_back({toBackslashes(utf8(a.text2)), utf8(a.text)});
    return 0;
}

int32_t showMenu(const ZLTCallArgs&) {
    readSkinSetting(14, "MENU_FORMAT");
    if (isSkinChanged()) refreshPage();
    PageValue items = PageValue::array();
    for (const MenuItem& item : menuItems) {
        PageValue entry = PageValue::object();
        entry["image"] = pageString(item.image);
        entry["desc"] = pageString(textToPageHtml(item.desc));
        items.push_back(std::move(entry));
    }
    jsCallApiFromLib("zltMenu", items);
    waitForSingleEvent(evMenuClosed);
    return takeSharedIndex(evMenuClosed);
}

int32_t showMessage(const ZLTCallArgs& a) {
    prepareDialogSkin(13, "MSG_FORMAT", true);
    jsCallApiFromLib("zltMsg", pageString(textToPageHtml(utf8(a.text))));
    waitForSingleEvent(evMsgClosed);
    return 0;
}

int32_t refresh(const ZLTCallArgs&) {
    refreshPage();
    return 0;
}

// A running counter takes the new interval at once; a cancelled one stays cancelled.
int32_t setTimer(const ZLTCallArgs& a) {
    setTimerInterval(a.num1);
    return 0;
}

int32_t setInputText(const ZLTCallArgs& a) {
    jsCallApiFromLib("zltSetInputString", pageString(utf8(a.text)));
    return 0;
}

// "JS:" in any letter case queues the rest for the page; other commands are not ours.
int32_t systemCommand(const ZLTCallArgs& a) {
    const std::string command = utf8(a.text);
    if (toUpperAscii(command.substr(0, 3)) == "JS:") appendJsBuffer(command.substr(3));
    return 0;
}

// The saved state a game names, inside the save folder: absent for a name that would lead
// out of it (see resolveGamePath) and, unless for writing, for a name that is no regular file.
std::optional<std::string> saveFilePath(const char16_t* name, bool forWriting) {
    std::optional<std::string> path =
        resolveGamePath(getString(saveDir), gameRelativeName(utf8(name)), forWriting);
    if (path && !forWriting && !isRegularFile(*path)) return std::nullopt;
    return path;
}

int32_t openGameStatus(const ZLTCallArgs& a) {
    if (a.text == nullptr) {
        appendJsBuffer(";zltLoadGame();");
        return 0;
    }
    // A name that leads out of the save folder is a file that does not exist: nothing happens.
    if (const std::optional<std::string> path = saveFilePath(a.text, false))
        checkEngineResult(ZLTOpenSavedGame(utf8ToWide(*path), false));
    return 0;
}

int32_t saveGameStatus(const ZLTCallArgs& a) {
    if (a.text == nullptr) {
        appendJsBuffer(";zltSaveGame();");
        return 0;
    }
    const std::string folder = getString(saveDir);
    if (!dirExists(folder) && !createDirs(folder)) {
        showError(velnor::tr("Не удалось создать папку для сохранения: ") + folder);
        return 0;
    }
    // A name that leads out of the save folder fails as a file that cannot be written does:
    // the engine's save of the empty path fails with the same error, before ONGSAVE runs.
    const std::optional<std::string> path = saveFilePath(a.text, true);
    checkEngineResult(ZLTSaveGame(utf8ToWide(path.value_or(std::string())), false));
    return 0;
}

int32_t sleepFor(const ZLTCallArgs& a) {
    // Closing the window or an interrupt ends the sleep early; the interrupted game stops
    // at its next statement.
    sleepUnlessEnding(a.num1);
    return 0;
}

int32_t getMsCount(const ZLTCallArgs&) {
    const int64_t now = clockMs();
    const int64_t elapsed = now - msCountBase.exchange(now);
    return static_cast<int32_t>(elapsed);
}

int32_t inputBox(const ZLTCallArgs& a) {
    prepareDialogSkin(15, "INPUT_FORMAT", true);
    jsCallApiFromLib("zltInput", pageString(utf8(a.text)));
    waitForSingleEvent(evInputClosed);
    copyToBuffer(a, utf8ToWide(takeSharedText(evInputClosed)));
    return 0;
}

int32_t version(const ZLTCallArgs& a) {
    const std::string key = toLowerAscii(utf8(a.text));
    std::string value;
    if (key == "platform") value = "Linux";
    else if (key == "player") value = appName;
    else if (key == "player.version") value = appVersion;
    copyToBuffer(a, utf8ToWide(value));
    return 0;
}

}  // namespace

void installPlayerCallbacks() {
    ZLTInstallCallback(ZLT_CB_IS_PLAYING, isPlaying);
    ZLTInstallCallback(ZLT_CB_PLAY_FILE, playFile);
    ZLTInstallCallback(ZLT_CB_CLOSE_FILE, closeFile);
    ZLTInstallCallback(ZLT_CB_SHOW_IMAGE, showImage);
    ZLTInstallCallback(ZLT_CB_SHOW_WINDOW, showWindow);
    ZLTInstallCallback(ZLT_CB_DELETE_MENU, deleteMenu);
    ZLTInstallCallback(ZLT_CB_ADD_MENU_ITEM, addMenuItem);
    ZLTInstallCallback(ZLT_CB_SHOW_MENU, showMenu);
    ZLTInstallCallback(ZLT_CB_SHOW_MESSAGE, showMessage);
    ZLTInstallCallback(ZLT_CB_REFRESH, refresh);
    ZLTInstallCallback(ZLT_CB_SET_TIMER, setTimer);
    ZLTInstallCallback(ZLT_CB_SET_INPUT_TEXT, setInputText);
    ZLTInstallCallback(ZLT_CB_SYSTEM, systemCommand);
    ZLTInstallCallback(ZLT_CB_OPEN_GAME_STATUS, openGameStatus);
    ZLTInstallCallback(ZLT_CB_SAVE_GAME_STATUS, saveGameStatus);
    ZLTInstallCallback(ZLT_CB_SLEEP, sleepFor);
    ZLTInstallCallback(ZLT_CB_GET_MS_COUNT, getMsCount);
    ZLTInstallCallback(ZLT_CB_INPUT_BOX, inputBox);
    ZLTInstallCallback(ZLT_CB_VERSION, version);
}
