// The skin: 26 settings a game controls through reserved variables, their change marks, and
// the skin object sent to the page. Used on the library thread only.
#pragma once

#include <string>

#include "bridge/protocol/pagevalue.h"

void resetSkinDefaults();
void markSkinAllChanged();
void clearSkinChanges();
void readSkinSetting(int index, const char* variable);
void readSkinDisplaySettings();
void readSkinFormatSettings();
void setPaneVisible(int pane, int show);
bool isSkinChanged();
bool isHtmlModeChanged();
bool isHtmlMode();
PageValue buildSkinObject();

// The change marks, all false after clearSkinChanges. skinChangedNow is the working mark of
// the reads; every mark counts for isSkinChanged.
struct SkinMarks {
    bool skinChangedAll = false;
    bool skinChangedNow = false;
    bool layoutChanged = false;
    bool backColorChanged = false;
    bool htmlModeChanged = false;
    bool mainFormatChanged = false;
    bool statPaneChanged = false;
    bool actionPaneChanged = false;
    bool objectPaneChanged = false;
    bool inputLineChanged = false;
};
SkinMarks skinMarks();
