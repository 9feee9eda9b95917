// The skin: its 26 defaults and their order in the skin object, the reads from the game's
// reserved variables with the marks each group folds into, and the pane requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/skin.h"
#include "skin_engine.h"

using contenttest::SkinEngineTest;

namespace {

// The marks as one text, so that a failure shows all of them: the names of those set.
std::string setMarks() {
    // The names are appended in the order of the calls below, so an expected text has to list them
    // in that order too: "now htmlMode", not "htmlMode now".
    const SkinMarks m = skinMarks();
    std::string out;
    auto add = [&](bool on, const char* name) {
        // A space goes in only before a second or later name, so no marks at all give "" and a
        // single mark gives its bare name.
        if (on) out += std::string(out.empty() ? "" : " ") + name;
    };
    add(m.skinChangedAll, "all");
    add(m.skinChangedNow, "now");
    add(m.layoutChanged, "layout");
    add(m.backColorChanged, "backColor");
    add(m.htmlModeChanged, "htmlMode");
    add(m.mainFormatChanged, "mainFormat");
    add(m.statPaneChanged, "statPane");
    add(m.actionPaneChanged, "actionPane");
    add(m.objectPaneChanged, "objectPane");
    add(m.inputLineChanged, "inputLine");
    return out;
}

// Repeats the default of menuListItemFormat from the table below; the two have to be changed
// together.
const char* const kListItem =
    "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>";

}  // namespace

TEST_F(SkinEngineTest, FreshSkinHoldsTheDefaultsInTableOrder) {
    const PageValue expected = PageValue::parse(R"({
        "hideScrollAny": 0, "hideScrollArrows": 0, "hideScrollMain": 0, "hideScrollActs": 0,
        "hideScrollVars": 0, "hideScrollObjs": 0, "useHtml": 0, "disableScroll": 0,
        "viewAlwaysShow": 0, "showActs": 1, "showVars": 1, "showObjs": 1, "showInput": 1,
        "msgTextFormat": "%TEXT%",
        "menuListItemFormat": "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>",
        "inputTextFormat": "%TEXT%", "mainDescTextFormat": "%TEXT%", "varsDescTextFormat": "%TEXT%",
        "actsListItemFormat": "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>",
        "objsListSelItemFormat": "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;color:#0000FF;'>%TEXT%</td></tr></table>",
        "objsListItemFormat": "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>",
        "backColor": "#E5E5E5", "linkColor": "#0000FF", "fontColor": "#000000",
        "fontName": "_sans", "fontSize": 18})");
    const PageValue skin = buildSkinObject();
    // A missing or extra property stops the test here, before the long text comparison.
    ASSERT_EQ(skin.size(), 26u);
    EXPECT_EQ(skin.dump(), expected.dump());  // dump compares the property order too
    EXPECT_FALSE(isSkinChanged());
}

// With no variable set, both groups have to leave the stored values as they are. The font name is
// looked at because a variable that exists without a text does empty it, as `FNAME = 5` shows
// further down.
TEST_F(SkinEngineTest, AGameThatSetsNothingChangesNothing) {
    readSkinDisplaySettings();
    readSkinFormatSettings();
    EXPECT_EQ(setMarks(), "");
    EXPECT_EQ(buildSkinObject()["fontName"], "_sans");
}

struct ReadCase {
    // Text variables carry a `$` in the code, as in `$FNAME = 'Arial'`, while `variable` holds the
    // bare name for KILLVAR.
    const char* code;
    const char* variable;  // removed again after the case
    bool formatGroup;      // read with readSkinFormatSettings, else readSkinDisplaySettings
    const char* property;
    PageValue value;
    // Compared as a whole with setMarks(), so a row also fails on a mark it does not list.
    const char* marks;     // after the read
};

// Each row reads its group twice with the variable unchanged: the first read has to store the
// value and set the marks, the second has to find it equal and mark nothing.
TEST_F(SkinEngineTest, EachVariableFoldsIntoItsMarkAndARepeatMarksNothing) {
    // Colours hold red in the lowest byte: `FCOLOR = 255` becomes #FF0000, and RGB(1, 2, 3)
    // becomes #010203.
    const std::vector<ReadCase> cases = {
        {"BCOLOR = RGB(255, 0, 0)", "BCOLOR", false, "backColor", "#FF0000", "backColor"},
        {"LCOLOR = RGB(1, 2, 3)", "LCOLOR", false, "linkColor", "#010203", "layout"},
        {"FCOLOR = 255", "FCOLOR", false, "fontColor", "#FF0000", "layout"},
        {"$FNAME = 'Arial'", "FNAME", false, "fontName", "Arial", "layout"},
        {"FSIZE = 24", "FSIZE", false, "fontSize", 24, "layout"},
        {"HIDE_ALL_SCROLL = 1", "HIDE_ALL_SCROLL", false, "hideScrollAny", 1, "layout"},
        {"HIDE_SCROLL_ARROWS = 1", "HIDE_SCROLL_ARROWS", false, "hideScrollArrows", 1, "layout"},
        {"HIDE_MAIN_SCROLL = 1", "HIDE_MAIN_SCROLL", false, "hideScrollMain", 1, "layout"},
        {"HIDE_ACTS_SCROLL = 1", "HIDE_ACTS_SCROLL", false, "hideScrollActs", 1, "layout"},
        {"HIDE_STAT_SCROLL = 1", "HIDE_STAT_SCROLL", false, "hideScrollVars", 1, "layout"},
        {"HIDE_OBJS_SCROLL = 1", "HIDE_OBJS_SCROLL", false, "hideScrollObjs", 1, "layout"},
        {"USEHTML = 1", "USEHTML", false, "useHtml", 1, "now htmlMode"},
        {"DISABLESCROLL = 1", "DISABLESCROLL", false, "disableScroll", 1, "now"},
        {"$MAIN_FORMAT = '<b>%TEXT%</b>'", "MAIN_FORMAT", true, "mainDescTextFormat", "<b>%TEXT%</b>", "mainFormat"},
        {"$STAT_FORMAT = 'S: %TEXT%'", "STAT_FORMAT", true, "varsDescTextFormat", "S: %TEXT%", "statPane"},
        {"$ACTION_FORMAT = 'A %TEXT%'", "ACTION_FORMAT", true, "actsListItemFormat", "A %TEXT%", "actionPane"},
        {"$OBJECT_FORMAT = 'O %TEXT%'", "OBJECT_FORMAT", true, "objsListItemFormat", "O %TEXT%", "now objectPane"},
        {"$SEL_OBJECT_FORMAT = 'S %TEXT%'", "SEL_OBJECT_FORMAT", true, "objsListSelItemFormat", "S %TEXT%", "now objectPane"},
        {"ALWAYS_SHOW_VIEW = 1", "ALWAYS_SHOW_VIEW", true, "viewAlwaysShow", 1, "now"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.code);
        // The reset is needed because removing a variable does not bring its default back. The
        // marks are cleared after it, so that the row starts from none.
        resetSkinDefaults();
        clearSkinChanges();
        run(c.code);
        c.formatGroup ? readSkinFormatSettings() : readSkinDisplaySettings();
        EXPECT_EQ(setMarks(), c.marks);
        EXPECT_TRUE(isSkinChanged());
        EXPECT_EQ(buildSkinObject()[c.property], c.value);
        // Only the marks go; the variable and the stored value stay, which makes the next read a
        // repeat.
        clearSkinChanges();
        c.formatGroup ? readSkinFormatSettings() : readSkinDisplaySettings();
        EXPECT_EQ(setMarks(), "");
        // Left in place, BCOLOR would differ from the reset default again in the next row and add
        // "backColor" to the "layout" expected for LCOLOR.
        run(std::string("KILLVAR '") + c.variable + "'");
    }
}

// Both variables are set before either read, so each read could pick up the wrong one. The marks
// are cleared in between; the second result is then "backColor" alone, although $MAIN_FORMAT is
// still set.
TEST_F(SkinEngineTest, TheFormatGroupLeavesDisplayVariablesAloneAndTheOtherWay) {
    run("BCOLOR = 0");
    run("$MAIN_FORMAT = 'x'");
    readSkinFormatSettings();
    EXPECT_EQ(setMarks(), "mainFormat");
    EXPECT_EQ(buildSkinObject()["backColor"], "#E5E5E5");
    clearSkinChanges();
    readSkinDisplaySettings();
    EXPECT_EQ(setMarks(), "backColor");
    EXPECT_EQ(buildSkinObject()["backColor"], "#000000");
}

TEST_F(SkinEngineTest, ANumberAloneEmptiesTheFontNameAndRemovingTheVariableKeepsIt) {
    // The variable now exists with a number and no text, so its empty text replaces "_sans" and
    // counts as a layout change.
    run("FNAME = 5");
    readSkinDisplaySettings();
    EXPECT_EQ(buildSkinObject()["fontName"], "");
    EXPECT_EQ(setMarks(), "layout");
    clearSkinChanges();
    run("$FNAME = 'Arial'");
    readSkinDisplaySettings();
    run("KILLVAR 'FNAME'");
    // Drops the mark left by reading 'Arial', so that the last check covers only the read after
    // the removal.
    clearSkinChanges();
    readSkinDisplaySettings();
    EXPECT_EQ(buildSkinObject()["fontName"], "Arial");
    EXPECT_EQ(setMarks(), "");
}

TEST_F(SkinEngineTest, FormatTextsGoThroughThePageConversionUnlessTheGameWritesHtml) {
    // With HTML off the lone `&` becomes `&amp;`, while the `<b>` tags pass through unchanged.
    run("$MAIN_FORMAT = '<b>%TEXT%</b> & co'");
    readSkinFormatSettings();
    EXPECT_EQ(buildSkinObject()["mainDescTextFormat"], "<b>%TEXT%</b> &amp; co");
    // Only the display group is read after the switch, yet the main format comes out unconverted:
    // the mode also reaches a format text that was read earlier.
    run("USEHTML = 1");
    readSkinDisplaySettings();
    EXPECT_EQ(buildSkinObject()["mainDescTextFormat"], "<b>%TEXT%</b> & co");
    run("$FNAME = 'A & B'");
    readSkinDisplaySettings();
    // The font name was read with HTML on and is checked with it off, where a converted text would
    // show `&amp;`.
    run("USEHTML = 0");
    readSkinDisplaySettings();
    EXPECT_EQ(buildSkinObject()["fontName"], "A & B");  // the font name is never converted
}

TEST_F(SkinEngineTest, ReadingOneSettingByNameMarksOnlyTheWorkingMark) {
    run("$MSG_FORMAT = '<i>%TEXT%</i>'");
    // 13 is the place of msgTextFormat in the default order, counted from zero; 14 below is
    // menuListItemFormat, the property after it.
    readSkinSetting(13, "MSG_FORMAT");
    EXPECT_EQ(setMarks(), "now");
    EXPECT_EQ(buildSkinObject()["msgTextFormat"], "<i>%TEXT%</i>");
    clearSkinChanges();
    // A name the game never set leaves both the default and the marks alone.
    readSkinSetting(14, "NO_SUCH_VARIABLE");
    EXPECT_EQ(setMarks(), "");
    EXPECT_EQ(buildSkinObject()["menuListItemFormat"], kListItem);
}

TEST_F(SkinEngineTest, PaneRequestsStoreTheFlagAndMarkOnlyAChange) {
    struct PaneCase {
        int pane;
        const char* property;
        const char* mark;
    };
    // The pane numbers do not follow the property order: 1 is the objects and 2 the variables. The
    // flags start at 1, so the first request for 0 is a change and the second a repeat.
    for (const PaneCase& c : {PaneCase{0, "showActs", "actionPane"}, PaneCase{1, "showObjs", "objectPane"},
                              PaneCase{2, "showVars", "statPane"}, PaneCase{3, "showInput", "inputLine"}}) {
        SCOPED_TRACE(c.property);
        clearSkinChanges();
        setPaneVisible(c.pane, 0);
        EXPECT_EQ(buildSkinObject()[c.property], 0);
        EXPECT_EQ(setMarks(), c.mark);
        clearSkinChanges();
        setPaneVisible(c.pane, 0);
        EXPECT_EQ(setMarks(), "");
    }
    const std::string before = buildSkinObject().dump();
    // All four flags are 0 by now, so a request for 1 that landed on one of them would show in the
    // dump.
    setPaneVisible(7, 1);
    setPaneVisible(-1, 1);
    EXPECT_EQ(setMarks(), "");
    EXPECT_EQ(buildSkinObject().dump(), before);
}

TEST_F(SkinEngineTest, AllChangedIsAMarkOfItsOwnAndClearingClearsEveryMark) {
    markSkinAllChanged();
    EXPECT_TRUE(isSkinChanged());
    EXPECT_EQ(setMarks(), "all");
    // Read without clearing first: the HTML mark has to be set while the "all" mark still stands.
    run("USEHTML = 1");
    readSkinDisplaySettings();
    EXPECT_TRUE(isHtmlModeChanged());
    EXPECT_TRUE(isHtmlMode());
    clearSkinChanges();
    EXPECT_FALSE(isSkinChanged());
    EXPECT_FALSE(isHtmlModeChanged());
    EXPECT_TRUE(isHtmlMode());  // clearing marks keeps the values
}
