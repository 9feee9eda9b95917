// Save slots: the numbered files "<n>.sav" in the game's save folder with their details
// "<n>.json", the slot list the page's slot dialog shows (UI thread), and opening and saving a
// chosen slot (library thread). The counter timer, stopped while the slot dialog was open,
// runs again however the operation ends, so that the counter never stays stopped after a slot
// dialog. A slot's details are written only after its save succeeded.
#include <string>

#include "exchange.h"
#include "gamesound.h"
#include "keptstates.h"
#include "savedetails.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

std::string slotFilePath(int32_t slot) { return slotStatePath(slot); }

// After a successful save: the details beside it, and the page's notice (a page that does
// not know zltSlotSaved shows nothing).
void noteSlotSaved(int32_t slot, const std::string& path) {
    PageValue details = describeSavedState(path);
    writeDetails(slotDetailsPath(slot), details);
    PageValue notice = PageValue::object();
    notice["slot"] = slot;
    notice["details"] = std::move(details);
    jsCallApiFromLib("zltSlotSaved", notice);
}

}  // namespace

PageValue buildSlotList(bool forOpening) {
    PageValue slots = PageValue::array();
    PageValue details = PageValue::array();
    const int32_t count = getInt(saveSlotCount);
    for (int32_t n = 1; n <= count; ++n) {
        const bool saved = fileExists(slotFilePath(n));
        slots.push_back(saved ? std::to_string(n) : std::string("-empty-"));
        details.push_back(saved ? readDetails(slotDetailsPath(n), slotFilePath(n)) : PageValue(nullptr));
    }
    PageValue list = PageValue::object();
    list["open"] = forOpening ? 1 : 0;
    list["slots"] = std::move(slots);
    // After the two properties every page knows: a page that does not read it works as before.
    list["details"] = std::move(details);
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
    const bool opened = ZLTOpenSavedGame(utf8ToWide(nativePath(path)), true);
    if (opened) forgetTurns();
    checkEngineResult(opened);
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
    const std::string path = slotFilePath(slot);
    const bool saved = ZLTSaveGame(utf8ToWide(nativePath(path)), false);
    if (saved) noteSlotSaved(slot, path);
    checkEngineResult(saved);
    armTimer();
}
