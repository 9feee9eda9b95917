// The skin: the 26 look settings a game controls through reserved variables, the marks that
// say which of them changed since the last page update, and the skin object for the page.
//
// Invariants: each setting keeps the kind its default gave it (number or text) for the whole
// process; the settings and marks are touched only on the library thread, so they need no
// lock. Values read from a game stay until a game sets the variable again.
#include "skin.h"

#include <array>
#include <cstdint>
#include <string>

#include "pagetext.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

// Which mark a setting's change folds into when its group is read.
enum class Output { Number, PageHtml, Colour, Text };

struct SettingInfo {
    const char* property;
    const char* variable;  // null for the pane settings, which the engine sets by callback
    ParamType kind;
    int32_t number;
    const char* text;
    Output output;
};

constexpr const char* kListItem =
    "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>";
constexpr const char* kSelectedListItem =
    "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;color:#0000FF;'>%TEXT%</td>"
    "</tr></table>";

constexpr int kSettingCount = 26;

constexpr std::array<SettingInfo, kSettingCount> kSettings{{
    {"hideScrollAny", "HIDE_ALL_SCROLL", ParamInt, 0, "", Output::Number},
    {"hideScrollArrows", "HIDE_SCROLL_ARROWS", ParamInt, 0, "", Output::Number},
    {"hideScrollMain", "HIDE_MAIN_SCROLL", ParamInt, 0, "", Output::Number},
    {"hideScrollActs", "HIDE_ACTS_SCROLL", ParamInt, 0, "", Output::Number},
    {"hideScrollVars", "HIDE_STAT_SCROLL", ParamInt, 0, "", Output::Number},
    {"hideScrollObjs", "HIDE_OBJS_SCROLL", ParamInt, 0, "", Output::Number},
    {"useHtml", "USEHTML", ParamInt, 0, "", Output::Number},
    {"disableScroll", "DISABLESCROLL", ParamInt, 0, "", Output::Number},
    {"viewAlwaysShow", "ALWAYS_SHOW_VIEW", ParamInt, 0, "", Output::Number},
    {"showActs", nullptr, ParamInt, 1, "", Output::Number},
    {"showVars", nullptr, ParamInt, 1, "", Output::Number},
    {"showObjs", nullptr, ParamInt, 1, "", Output::Number},
    {"showInput", nullptr, ParamInt, 1, "", Output::Number},
    {"msgTextFormat", "MSG_FORMAT", ParamString, 0, "%TEXT%", Output::PageHtml},
    {"menuListItemFormat", "MENU_FORMAT", ParamString, 0, kListItem, Output::PageHtml},
    {"inputTextFormat", "INPUT_FORMAT", ParamString, 0, "%TEXT%", Output::PageHtml},
    {"mainDescTextFormat", "MAIN_FORMAT", ParamString, 0, "%TEXT%", Output::PageHtml},
    {"varsDescTextFormat", "STAT_FORMAT", ParamString, 0, "%TEXT%", Output::PageHtml},
    {"actsListItemFormat", "ACTION_FORMAT", ParamString, 0, kListItem, Output::PageHtml},
    {"objsListSelItemFormat", "SEL_OBJECT_FORMAT", ParamString, 0, kSelectedListItem,
     Output::PageHtml},
    {"objsListItemFormat", "OBJECT_FORMAT", ParamString, 0, kListItem, Output::PageHtml},
    {"backColor", "BCOLOR", ParamInt, 0xE5E5E5, "", Output::Colour},
    {"linkColor", "LCOLOR", ParamInt, 0xFF0000, "", Output::Colour},
    {"fontColor", "FCOLOR", ParamInt, 0, "", Output::Colour},
    {"fontName", "FNAME", ParamString, 0, "_sans", Output::Text},
    {"fontSize", "FSIZE", ParamInt, 18, "", Output::Number},
}};

std::array<ParamEntry, kSettingCount> settings = [] {
    std::array<ParamEntry, kSettingCount> s{};
    for (int i = 0; i < kSettingCount; ++i) {
        s[i].type = kSettings[i].kind;
        s[i].intValue = kSettings[i].number;
        s[i].text = kSettings[i].text;
    }
    return s;
}();

SkinMarks marks;

constexpr const char* kWrongType = velnor::trMark("Неправильно указан тип параметра");

// The stored number of a number setting; a setting of another kind reports it and gives
// whatever number it holds.
int32_t settingNumber(int index) {
    if (settings[index].type != ParamInt) showError(velnor::tr(kWrongType));
    return settings[index].intValue;
}

// Reads one setting and folds its change into `mark`, clearing the working mark after.
void readInto(int index, bool& mark, bool clearAfter = true) {
    readSkinSetting(index, kSettings[index].variable);
    if (marks.skinChangedNow) mark = true;
    if (clearAfter) marks.skinChangedNow = false;
}

}  // namespace

void resetSkinDefaults() {
    for (int i = 0; i < kSettingCount; ++i) {
        settings[i].type = kSettings[i].kind;
        settings[i].intValue = kSettings[i].number;
        settings[i].text = kSettings[i].text;
        settings[i].boolValue = false;
    }
}

void markSkinAllChanged() { marks.skinChangedAll = true; }

void clearSkinChanges() { marks = SkinMarks{}; }

void readSkinSetting(int index, const char* variable) {
    if (index < 0 || index >= kSettingCount || variable == nullptr) return;
    int32_t number = 0;
    const char16_t* text = nullptr;
    if (!ZLTReadVariable(utf8ToWide(variable), 0, &number, &text)) return;
    ParamEntry& setting = settings[index];
    if (setting.type == ParamString) {
        std::string value = wideToUtf8(text);
        if (value != setting.text) {
            setting.text = std::move(value);
            marks.skinChangedNow = true;
        }
    } else {
        if (setting.type != ParamInt) showError(velnor::tr(kWrongType));
        if (number != setting.intValue) {
            setting.intValue = number;
            marks.skinChangedNow = true;
        }
    }
}

void readSkinDisplaySettings() {
    marks.skinChangedNow = false;
    for (int index : {2, 3, 4, 5, 0, 1, 22, 23, 24, 25})
        readSkinSetting(index, kSettings[index].variable);
    if (marks.skinChangedNow) marks.layoutChanged = true;
    marks.skinChangedNow = false;
    readInto(21, marks.backColorChanged);
    readInto(6, marks.htmlModeChanged, false);
    readSkinSetting(7, kSettings[7].variable);
}

void readSkinFormatSettings() {
    marks.skinChangedNow = false;
    readInto(16, marks.mainFormatChanged);
    readInto(17, marks.statPaneChanged);
    readInto(18, marks.actionPaneChanged);
    readSkinSetting(20, kSettings[20].variable);
    readInto(19, marks.objectPaneChanged, false);
    readSkinSetting(8, kSettings[8].variable);
}

void setPaneVisible(int pane, int show) {
    int index = 0;
    bool* mark = nullptr;
    switch (pane) {
        case 0: index = 9, mark = &marks.actionPaneChanged; break;
        case 1: index = 11, mark = &marks.objectPaneChanged; break;
        case 2: index = 10, mark = &marks.statPaneChanged; break;
        case 3: index = 12, mark = &marks.inputLineChanged; break;
        default: return;
    }
    if (settings[index].intValue != show) {
        settings[index].intValue = show;
        *mark = true;
    }
}

bool isSkinChanged() {
    return marks.skinChangedAll || marks.skinChangedNow || marks.layoutChanged ||
           marks.backColorChanged || marks.htmlModeChanged || marks.mainFormatChanged ||
           marks.statPaneChanged || marks.actionPaneChanged || marks.objectPaneChanged ||
           marks.inputLineChanged;
}

bool isHtmlModeChanged() { return marks.htmlModeChanged; }

// A wrong kind (which the fixed table rules out) is reported and counts as plain-text mode.
bool isHtmlMode() {
    if (settings[6].type != ParamInt) {
        showError(velnor::tr(kWrongType));
        return false;
    }
    return settings[6].intValue != 0;
}

SkinMarks skinMarks() { return marks; }

PageValue buildSkinObject() {
    PageValue skin = PageValue::object();
    for (int i = 0; i < kSettingCount; ++i) {
        const ParamEntry& setting = settings[i];
        const char* name = kSettings[i].property;
        if (setting.type != ParamInt && setting.type != ParamString) {
            showError(velnor::tr(kWrongType));
            skin[name] = setting.intValue;
            continue;
        }
        switch (kSettings[i].output) {
            case Output::Number: skin[name] = settingNumber(i); break;
            case Output::Colour: skin[name] = colorToHtml(settingNumber(i)); break;
            case Output::PageHtml: skin[name] = pageString(textToPageHtml(setting.text)); break;
            case Output::Text: skin[name] = pageString(setting.text); break;
        }
    }
    return skin;
}
