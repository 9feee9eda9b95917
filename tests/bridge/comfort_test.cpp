// The page's preferences and transcript through the page object's methods: what is stored in
// settings.ini, what the page is told back, what the window is asked to do, and what is refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include "comfort.h"
#include "dispatcher.h"
#include "libthread.h"
#include "recording_page.h"
#include "shell/report.h"
#include "shell/settings.h"

namespace {

// Sends setPreference and saveTranscript through a RecordingPage and a MethodDispatcher, and calls
// stepZoom directly in place of the window's keys. Effects land in separate recorders: zooms and
// transcripts come from the comfort host, boxes from the reporter, and the replies are the page's
// zltSetPreferences calls. SetUp points XDG_CONFIG_HOME at a new empty folder before loadSettings,
// so a test starts from the defaults (theme "game", zoom 100). TearDown detaches the page and the
// callbacks, which refer to the fixture, before its members are destroyed.
class ComfortTest : public testing::Test {
protected:
    MethodDispatcher dispatcher;
    RecordingPage page{dispatcher};
    std::string config;
    std::vector<int> zooms;
    std::vector<std::pair<std::string, std::string>> transcripts;
    std::vector<std::string> boxes;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velnor-comfort-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so the string holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        config = pattern;
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        loadSettings();
        setReporter([this](const std::string& text, const std::string&) { boxes.push_back(text); });
        // The host's third callback, which asks for the user's press, is left out here; requests
        // then go through without it.
        setComfortHost({[this](int percent) { zooms.push_back(percent); },
                        [this](const std::string& html, const std::string& text) {
                            transcripts.emplace_back(html, text);
                        }});
        dispatcher.bindJsMethods(1);
        setPageView(&page);
    }
    void TearDown() override {
        setPageView(nullptr);
        setComfortHost({});
        setReporter(nullptr);
        std::filesystem::remove_all(config);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void set(const std::string& name, PageValue value) {
        page.callMethod("setPreference", PageValue::array({name, std::move(value)}));
    }
    // The latest reply only; a default PageValue when the page has been told nothing.
    PageValue told() const {
        const auto last = page.last("zltSetPreferences");
        return last ? last->argument : PageValue();
    }
};

TEST_F(ComfortTest, PreferencesAreStoredAndToldBackToThePage) {
    set("theme", "dark");
    set("language", "en");
    set("sound", false);
    set("zoom", 150);
    // Exactly one entry: of the four preferences only the zoom is passed on to the window.
    EXPECT_EQ(zooms, std::vector<int>{150});
    // The preferences were set one by one, yet the last reply carries them all, so a reply is the
    // whole state and not just the change.
    const PageValue now = told();
    EXPECT_EQ(now["theme"], "dark");
    EXPECT_EQ(now["language"], "en");
    EXPECT_EQ(now["sound"], false);
    EXPECT_EQ(now["zoom"], 150);
    EXPECT_EQ(now["zoomSteps"].front(), 50);
    EXPECT_EQ(now["zoomSteps"].back(), 300);
    // The next start reads what was written.
    loadSettings();
    const Settings back = currentSettings();
    EXPECT_EQ(back.theme, "dark");
    EXPECT_EQ(back.language, "en");
    EXPECT_FALSE(back.sound);
    EXPECT_EQ(back.zoom, 150);
}

TEST_F(ComfortTest, UnknownNamesAndBadValuesChangeNothing) {
    // The rows cover values that are not offered (neon, de), wrong types (1, "off", "200"), zooms
    // beyond the 50 and 300 ends, and an unknown name.
    const std::pair<const char*, PageValue> cases[] = {
        {"theme", "neon"}, {"theme", 1},          {"language", "de"}, {"sound", "off"},
        {"zoom", 20},      {"zoom", 1000},        {"zoom", "200"},    {"colour", "red"},
    };
    for (const auto& [name, value] : cases) set(name, value);
    page.callMethod("setPreference", PageValue::array({"theme"}));
    page.callMethod("setPreference", PageValue::array());
    EXPECT_EQ(page.count("zltSetPreferences"), 0u);
    EXPECT_TRUE(zooms.empty());
    // The folder began empty, so a refused request must not even write the defaults.
    EXPECT_FALSE(std::filesystem::exists(settingsFilePath()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ComfortTest, ZoomStepsFromTheKeysStopAtTheEnds) {
    for (int i = 0; i < 20; ++i) stepZoom(+1);
    EXPECT_EQ(zooms.back(), 300);
    EXPECT_EQ(told()["zoom"], 300);
    // Zero is a reset to 100, not a step of no size.
    stepZoom(0);
    EXPECT_EQ(zooms.back(), 100);
    for (int i = 0; i < 20; ++i) stepZoom(-1);
    EXPECT_EQ(zooms.back(), 50);
    EXPECT_EQ(currentSettings().zoom, 50);
    const std::vector<int> firstSteps(zooms.begin(), zooms.begin() + 3);
    EXPECT_EQ(firstSteps, (std::vector<int>{110, 125, 150}));
}

TEST_F(ComfortTest, TranscriptGoesToTheWindowWithinTheLimit) {
    page.callMethod("saveTranscript", PageValue::array({"<p>Маяк</p>", "Маяк"}));
    ASSERT_EQ(transcripts.size(), 1u);
    EXPECT_EQ(transcripts[0].first, "<p>Маяк</p>");
    EXPECT_EQ(transcripts[0].second, "Маяк");
    // The limit is inclusive and holds for each text separately: this text plus "x" is one byte
    // over it in total and still passes.
    const std::string atLimit(transcriptLimitBytes, 'a');
    page.callMethod("saveTranscript", PageValue::array({atLimit, "x"}));
    EXPECT_EQ(transcripts.size(), 2u);
    // Too large, or not two texts: nothing is asked of the window.
    page.callMethod("saveTranscript", PageValue::array({"x", atLimit + "a"}));
    page.callMethod("saveTranscript", PageValue::array({"x"}));
    page.callMethod("saveTranscript", PageValue::array({"x", 5}));
    EXPECT_EQ(transcripts.size(), 2u);
    // Three requests were refused but only the oversized one shows a box; a missing or non-text
    // argument is dropped silently.
    EXPECT_EQ(boxes, std::vector<std::string>{"Протокол игры больше 10 МБ и не сохранён."});
}

TEST_F(ComfortTest, WithoutTheUsersOwnPressNothingIsStoredOrSaved) {
    int asked = 0;
    bool pressed = false;
    setComfortHost({[this](int percent) { zooms.push_back(percent); },
                    [this](const std::string& html, const std::string& text) { transcripts.emplace_back(html, text); },
                    [&] {
                        ++asked;
                        // The press is spent by the asking: true comes back once, then false until
                        // the test sets it again.
                        return std::exchange(pressed, false);
                    }});
    set("theme", "dark");
    set("zoom", 200);
    page.callMethod("saveTranscript", PageValue::array({"<p>x</p>", "x"}));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(zooms.empty());
    EXPECT_TRUE(transcripts.empty());
    EXPECT_EQ(page.count("zltSetPreferences"), 0u);
    EXPECT_EQ(currentSettings().theme, "game");
    // A request that is not valid does not use up the press.
    pressed = true;
    set("theme", 7);
    set("theme", "dark");
    // The 7 was refused before the host was asked, which left the press for "dark"; that request
    // used it, so the zoom after it is refused.
    EXPECT_EQ(currentSettings().theme, "dark");
    set("zoom", 200);
    EXPECT_TRUE(zooms.empty());
    // The keys of the window are the user's own.
    stepZoom(+1);
    // One step up from 100 gives 110, which also shows that the refused 200 was not kept.
    EXPECT_EQ(zooms, std::vector<int>{110});
}

}  // namespace
