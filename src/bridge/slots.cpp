// Save slots: the numbered files "<n>.sav" in the game's save folder, the slot list the
// page's slot dialog shows (UI thread), and opening and saving a chosen slot (library
// thread). The counter timer, stopped while the slot dialog was open, runs again however the
// operation ends, so that the counter never stays stopped after a slot dialog.
#include <string>

#include "exchange.h"
#include "gamesound.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

std::string slotFilePath(int32_t slot) {
    return toBackslashes(getString(saveDir) + "\\" + std::to_string(slot) + ".sav");
}

}  // namespace

PageValue buildSlotList(bool forOpening) {
    PageValue slots = PageValue::array();
    const int32_t count = getInt(saveSlotCount);
    for (int32_t n = 1; n <= count; ++n)
        slots.push_back(fileExists(slotFilePath(n)) ? std::to_string(n) : std::string("-empty-"));
    PageValue list = PageValue::object();
    list["open"] = forOpening ? 1 : 0;
    list["slots"] = std::move(slots);
    return list;
}

void openSlot(int32_t slot) {
    clearJsBuffer();
    const std::string path = slotFilePath(slot);
    if (!fileExists(path)) {
        showError(velnor::tr("Не найден файл сохранения"));
        rearmCancelledTimer();
        return;
    }
    gameSound().close(true, "");
    checkEngineResult(ZLTOpenSavedGame(utf8ToWide(nativePath(path)), true));
    armTimer();
}

void saveSlot(int32_t slot) {
    clearJsBuffer();
    const std::string folder = getString(saveDir);
    if (!dirExists(folder) && !createDirs(folder)) {
        showError(velnor::tr("Не удалось создать папку для сохранения: ") + folder);
        rearmCancelledTimer();
        return;
    }
    checkEngineResult(ZLTSaveGame(utf8ToWide(nativePath(slotFilePath(slot))), false));
    armTimer();
}
