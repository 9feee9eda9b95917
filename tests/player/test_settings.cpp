// The preferences store: where settings.ini lives, what a good, a broken and a half-valid file
// give, that every change is written at once (the folder made on the way) and read back, that
// keys of others survive a change, and the text-size steps.
#include <glib.h>

#include <fstream>
#include <sstream>

#include "settings.h"
#include "shell_test_support.h"

namespace {

// Points XDG_CONFIG_HOME into the test's own temporary folder, so loads and changes work on a
// settings.ini there. SetUp makes neither the config folder nor the file, so a test that needs
// existing content writes it first. The current values are reached through free functions rather
// than the fixture, which is why the tests call loadSettings() before relying on them.
class SettingsTest : public shelltest::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        configHome.emplace("XDG_CONFIG_HOME", path("config"));
        file = path("config/velnor/settings.ini");
    }
    // Reads the bytes on disk, not the values in memory, so a test can tell what a setter really
    // wrote. A file that cannot be opened gives an empty string.
    std::string read() const {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Optional because its value needs the temporary folder's path, known only once the base SetUp
    // has run.
    std::optional<shelltest::ScopedEnv> configHome;
    std::string file;
};

TEST_F(SettingsTest, FileUnderXdgConfigHomeOrHomeConfig) {
    EXPECT_EQ(settingsFilePath(), file);
    shelltest::ScopedEnv home("HOME", path("home"));
    {
        // A relative path counts as no path at all: the result is the same as with the variable
        // unset. The expected value asks GLib for the home folder because GLib may keep one it
        // found earlier in the process.
        shelltest::ScopedEnv relative("XDG_CONFIG_HOME", std::string("relative/config"));
        EXPECT_EQ(settingsFilePath(), std::string(g_get_home_dir()) + "/.config/velnor/settings.ini");
    }
    {
        shelltest::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(settingsFilePath(), std::string(g_get_home_dir()) + "/.config/velnor/settings.ini");
    }
}

TEST_F(SettingsTest, MissingFileGivesDefaultsSilentlyAndAChangeMakesFolderAndFile) {
    const std::string said = shelltest::stderrOf([] { loadSettings(); });
    EXPECT_EQ(said, "");
    const Settings fresh = currentSettings();
    EXPECT_EQ(fresh.zoom, 100);
    EXPECT_EQ(fresh.theme, "game");
    EXPECT_EQ(fresh.language, "");
    EXPECT_TRUE(fresh.sound);
    // Loading alone creates nothing; the first setter below does.
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_TRUE(setZoomSetting(150));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(setThemeSetting("dark"));
    EXPECT_TRUE(setLanguageSetting("en"));
    EXPECT_TRUE(setSoundSetting(false));
    const std::string text = read();
    EXPECT_NE(text.find("zoom=150"), std::string::npos) << text;
    EXPECT_NE(text.find("theme=dark"), std::string::npos) << text;
    EXPECT_NE(text.find("language=en"), std::string::npos) << text;
    EXPECT_NE(text.find("sound=false"), std::string::npos) << text;

    // Read back as the next start reads it.
    setZoomSetting(100);
    // Zoom is back at its default by now, but the other three differ from theirs, so a load that
    // merely fell back to defaults would fail below.
    loadSettings();
    const Settings back = currentSettings();
    EXPECT_EQ(back.zoom, 100);
    EXPECT_EQ(back.theme, "dark");
    EXPECT_EQ(back.language, "en");
    EXPECT_FALSE(back.sound);
}

TEST_F(SettingsTest, InvalidValuesFromSettersChangeNothing) {
    loadSettings();
    setZoomSetting(125);
    setThemeSetting("light");
    setLanguageSetting("ru");
    const std::string before = read();
    // 49 and 301 lie just outside the accepted range of 50 to 300. "Dark" fails because theme
    // names are matched with their case.
    EXPECT_FALSE(setZoomSetting(49));
    EXPECT_FALSE(setZoomSetting(301));
    EXPECT_FALSE(setThemeSetting("Dark"));
    EXPECT_FALSE(setThemeSetting(""));
    EXPECT_FALSE(setLanguageSetting("de"));
    EXPECT_EQ(read(), before);
    EXPECT_EQ(currentSettings().zoom, 125);
    EXPECT_EQ(currentSettings().theme, "light");
    EXPECT_EQ(currentSettings().language, "ru");
}

TEST_F(SettingsTest, BrokenFileIsIgnoredWithALineAndReplacedByTheNextChange) {
    // No group at all, an unclosed group header, and a readable zoom=200 followed by bytes that
    // are not UTF-8. The last still gives zoom 100, so a broken file is dropped whole.
    const char* broken[] = {
        "this is not a key file\n",
        "[player\nzoom=200\n",
        "[player]\nzoom=200\n\xff\xfe=\x80\n",
    };
    for (const char* bytes : broken) {
        write("config/velnor/settings.ini", bytes);
        const std::string said = shelltest::stderrOf([] { loadSettings(); });
        EXPECT_NE(said.find("velnor: the settings file " + file + " is ignored"), std::string::npos) << said;
        EXPECT_EQ(currentSettings().zoom, 100) << bytes;
        setThemeSetting("system");
        loadSettings();
        EXPECT_EQ(currentSettings().theme, "system") << read();
        EXPECT_EQ(currentSettings().zoom, 100);
        setThemeSetting("game");
    }
}

TEST_F(SettingsTest, ValuesOutOfRangeGiveTheirDefaultsAndOtherKeysSurviveAChange) {
    // This file parses, so each bad value falls back on its own and no key is lost.
    write("config/velnor/settings.ini",
          "# kept\n[player]\nzoom=1000\ntheme=purple\nlanguage=fr\nsound=maybe\n"
          "recent=/games/a.zlt\n[home]\nshown=3\n");
    loadSettings();
    const Settings values = currentSettings();
    EXPECT_EQ(values.zoom, 100);
    EXPECT_EQ(values.theme, "game");
    EXPECT_EQ(values.language, "");
    EXPECT_TRUE(values.sound);
    setZoomSetting(200);
    const std::string text = read();
    EXPECT_NE(text.find("recent=/games/a.zlt"), std::string::npos) << text;
    EXPECT_NE(text.find("[home]\nshown=3"), std::string::npos) << text;
    EXPECT_NE(text.find("zoom=200"), std::string::npos) << text;
}

TEST_F(SettingsTest, UnwritableFolderIsSaidAndTheValueHoldsForTheRun) {
    // A plain file named config keeps the folder from being made, even for a user whom permission
    // bits would not stop.
    write("config", "a file where the folder should be");
    loadSettings();
    const std::string said = shelltest::stderrOf([] { setZoomSetting(175); });
    EXPECT_NE(said.find("velnor: cannot write the settings file " + file), std::string::npos) << said;
    EXPECT_EQ(currentSettings().zoom, 175);
}

TEST(ZoomSteps, StepsUpAndDownStayWithinTheRange) {
    // A value between steps moves to the nearest step in the direction asked: 105 gives 110 or
    // 100. The ends hold, and direction 0 returns to 100 from anywhere, here from 170.
    const struct {
        int from, direction, to;
    } cases[] = {
        {100, 1, 110}, {100, -1, 90}, {300, 1, 300}, {50, -1, 50}, {105, 1, 110}, {105, -1, 100},
        {67, -1, 50},  {250, 1, 300}, {170, 0, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(nextZoomStep(c.from, c.direction), c.to) << c.from << " " << c.direction;
    EXPECT_EQ(zoomSteps().front(), minZoomPercent);
    EXPECT_EQ(zoomSteps().back(), maxZoomPercent);
}

}  // namespace
