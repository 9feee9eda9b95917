// Grouped content and the error report: what the page is sent after an engine operation.
// The grouped content carries only the parts that changed (skin, main text, actions, stat
// text, objects, queued page script), in that order, or every part for a page that was
// loaded again; the error report carries the engine's
// error record and waits until the page's error dialog has been closed.
//
// Invariant: jsBuffer and the engine are touched only on the library thread; a page call
// blocks until the UI thread has made it, so engine texts stay valid while they are read.
#include <cstdint>
#include <string>

#include "content.h"
#include "exchange.h"
#include "presentation/pagetext.h"
#include "presentation/skin.h"
#include "shell/authormode.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

std::string jsBuffer;

PageValue pageHtml(const char16_t* text) { return pageString(textToPageHtml(wideToUtf8(text))); }

// {"image", "desc"} for one list entry; a missing picture is the empty text.
PageValue listEntry(const char16_t* description, const char16_t* image) {
    PageValue entry = PageValue::object();
    entry["image"] = pageString(wideToUtf8(image));
    entry["desc"] = pageHtml(description);
    return entry;
}

PageValue actionList() {
    PageValue list = PageValue::array();
    const int32_t count = ZLTGetActionCount();
    for (int32_t i = 0; i < count; ++i) {
        const char16_t* description = nullptr;
        const char16_t* image = nullptr;
        ZLTGetAction(i, &description, &image);
        list.push_back(listEntry(description, image));
    }
    return list;
}

PageValue objectList() {
    PageValue list = PageValue::array();
    const int32_t count = ZLTGetObjectCount();
    const int32_t selected = ZLTGetSelectedObject();
    for (int32_t i = 0; i < count; ++i) {
        const char16_t* name = nullptr;
        const char16_t* image = nullptr;
        ZLTGetObject(i, &name, &image);
        PageValue entry = listEntry(name, image);
        entry["selected"] = i == selected ? 1 : 0;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

void clearJsBuffer() { jsBuffer.clear(); }

void appendJsBuffer(const std::string& script) { jsBuffer += script; }

namespace {

// The refresh; `everything`: every part is sent as if marked changed.
void sendContent(bool everything) {
    if (everything) markSkinAllChanged();
    // A read clears the working mark that an earlier step may have set, so the skin is
    // tested before the reads and after each of them.
    bool skinChanged = isSkinChanged();
    readSkinDisplaySettings();
    skinChanged = skinChanged || isSkinChanged();
    readSkinFormatSettings();
    skinChanged = skinChanged || isSkinChanged();
    const bool resendPanes = everything || isHtmlModeChanged();

    PageValue content = PageValue::object();
    if (skinChanged) content["skin"] = buildSkinObject();
    if (ZLTIsMainTextChanged() || resendPanes) content["main"] = pageHtml(ZLTGetMainText());
    if (ZLTIsActionsChanged() || resendPanes) content["acts"] = actionList();
    if (ZLTIsStatTextChanged() || resendPanes) content["vars"] = pageHtml(ZLTGetStatText());
    if (ZLTIsObjectsChanged() || resendPanes) content["objs"] = objectList();
    if (!jsBuffer.empty()) {
        content["js"] = pageString(jsBuffer);
        jsBuffer.clear();
    }
    if (!content.empty()) jsCallApiFromLib("zltSetGroupedContent", content);
    clearSkinChanges();
}

}  // namespace

void refreshPage() { sendContent(false); }

void resendWholeContent() { sendContent(true); }

void prepareDialogSkin(int formatIndex, const char* formatVariable, bool readDisplay) {
    if (readDisplay) readSkinDisplaySettings();
    readSkinSetting(formatIndex, formatVariable);
    if (isSkinChanged()) refreshPage();
}

void checkEngineResult(bool ok) {
    if (ok) return;
    // The record is copied first: reading the skin's variables resets it.
    const ZLTErrorInfo info = ZLTGetErrorInfo();
    // The engine's description is the message id of its translation.
    const std::string engineDescription = wideToUtf8(ZLTErrorText(info.code));
    const std::string description = velnor::tr(engineDescription.c_str());
    const std::string location = wideToUtf8(info.location);
    // Author's mode: the failing line itself, for the report's details.
    const char16_t* codeLine =
        authorMode() && info.location ? ZLTGetCodeLine(info.location, info.action, info.line) : nullptr;
    const std::string code = codeLine ? wideToUtf8(codeLine) : std::string();

    prepareDialogSkin(13, "MSG_FORMAT", true);

    PageValue report = PageValue::object();
    report["desc"] = pageString(textToPageHtml(description));
    report["loc"] = pageString(textToPageHtml(location));
    report["actIndex"] = info.action;
    report["line"] = info.line;
    if (authorMode()) report["code"] = pageString(code);
    jsCallApiFromLib("zltError", report);
    waitForSingleEvent(evErrorClosed);
}

std::string gameRelativeName(const std::string& name) {
    std::string folder = nativePath(getString(contentPath));
    if (folder.empty() || name.empty()) return name;
    if (folder.back() != '/') folder += '/';
    const std::string native = nativePath(name);
    if (native.size() > folder.size() && native.compare(0, folder.size(), folder) == 0)
        return name.substr(folder.size());
    return name;
}
