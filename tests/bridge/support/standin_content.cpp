// Test-only stand-ins for the engine callbacks, grouped content, error report and save
// slots, linked into the bridge tests only while those modules are not part of the build.
// They do the little the library thread's tests rely on: messages that wait for
// "msgResult", a refresh sending the changed main and stats texts and the queued script,
// the error report waiting for "errorResult", the counter interval and the slot files.
#include <filesystem>
#include <string>

#include "exchange.h"
#include "zlt.h"
#include "../../../src/player/config.h"
#include "../../../src/player/utils.h"

namespace {
std::string jsBuffer;

std::string slotPath(int32_t slot) { return getString(saveDir) + "/" + std::to_string(slot) + ".sav"; }
}  // namespace

void clearJsBuffer() { jsBuffer.clear(); }
void appendJsBuffer(const std::string& script) { jsBuffer += script; }

void refreshPage() {
    PageValue content = PageValue::object();
    if (ZLTIsMainTextChanged()) content["main"] = pageString(wideToUtf8(ZLTGetMainText()));
    if (ZLTIsActionsChanged()) {
        content["acts"] = PageValue::array();
        for (int32_t i = 0; i < ZLTGetActionCount(); ++i) {
            const char16_t* desc = nullptr;
            const char16_t* image = nullptr;
            ZLTGetAction(i, &desc, &image);
            content["acts"].push_back({{"image", wideToUtf8(image)}, {"desc", wideToUtf8(desc)}});
        }
    }
    if (ZLTIsStatTextChanged()) content["vars"] = pageString(wideToUtf8(ZLTGetStatText()));
    if (!jsBuffer.empty()) content["js"] = std::exchange(jsBuffer, {});
    if (!content.empty()) jsCallApiFromLib("zltSetGroupedContent", content);
}

void checkEngineResult(bool ok) {
    if (ok) return;
    const ZLTErrorInfo info = ZLTGetErrorInfo();
    PageValue report = {{"desc", wideToUtf8(ZLTErrorText(info.code))},
                        {"loc", wideToUtf8(info.location)},
                        {"actIndex", info.action},
                        {"line", info.line}};
    jsCallApiFromLib("zltError", report);
    waitForSingleEvent(evErrorClosed);
}

void installPlayerCallbacks() {
    ZLTInstallCallback(ZLT_CB_REFRESH, [](const ZLTCallArgs&) { refreshPage(); return 0; });
    ZLTInstallCallback(ZLT_CB_SHOW_MESSAGE, [](const ZLTCallArgs& args) {
        jsCallApiFromLib("zltMsg", pageString(wideToUtf8(args.text)));
        waitForSingleEvent(evMsgClosed);
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SET_TIMER, [](const ZLTCallArgs& args) {
        setTimerInterval(args.num1);
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_GET_MS_COUNT, [](const ZLTCallArgs&) {
        const int64_t now = clockMs();
        const int64_t elapsed = now - msCountBase.exchange(now);
        return static_cast<int32_t>(elapsed);
    });
}

void openSlot(int32_t slot) {
    clearJsBuffer();
    const std::string path = slotPath(slot);
    if (!fileExists(path)) {
        showError("Не найден файл сохранения");
        return;
    }
    checkEngineResult(ZLTOpenSavedGame(utf8ToWide(path), true));
    armTimer();
}

void saveSlot(int32_t slot) {
    clearJsBuffer();
    std::error_code error;
    std::filesystem::create_directories(getString(saveDir), error);
    checkEngineResult(ZLTSaveGame(utf8ToWide(slotPath(slot)), false));
    armTimer();
}

PageValue buildSlotList(bool forOpening) {
    PageValue slots = PageValue::array();
    for (int32_t n = 1; n <= getInt(saveSlotCount); ++n) {
        slots.push_back(fileExists(slotPath(n)) ? std::to_string(n) : "-empty-");
    }
    return {{"open", forOpening ? 1 : 0}, {"slots", slots}};
}
