// The player's own preferences, one set for all games: text size (zoom), theme, interface
// language and sound at start. They live in one GKeyFile, $XDG_CONFIG_HOME/velnor/settings.ini
// (~/.config when XDG_CONFIG_HOME is unset or not an absolute path), read once at start and
// written at once whenever a setter changes a value; the folder is made when writing.
//
// Invariants: the values handed out are always valid (zoom within 50..300, theme and
// language one of their names); a file that cannot be parsed is ignored with one line on
// standard error and replaced whole by the next change; keys this module does not know are
// kept as they were. Any thread may call these functions (one lock inside).
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr int minZoomPercent = 50;
inline constexpr int maxZoomPercent = 300;
inline constexpr int defaultZoomPercent = 100;

struct Settings {
    int zoom = defaultZoomPercent;  // percent of the page's normal size
    std::string theme = "game";     // "game", "light", "dark" or "system"
    std::string language;           // "" (from the environment), "ru" or "en"
    bool sound = true;              // sound on when the player starts
};

// The file the settings are read from and written to.
std::string settingsFilePath();

// Reads the file (again). A missing file gives the defaults silently; a broken one gives them
// with a line on standard error; a key with a value out of its range gives that key's default.
void loadSettings();
Settings currentSettings();

// Each setter stores a valid value and writes the file when the value changed; a value that is
// not valid changes nothing. Returns whether the value is valid. A file that cannot be
// written is said on standard error; the value still holds for this run.
bool setZoomSetting(int percent);
bool setThemeSetting(std::string_view theme);
bool setLanguageSetting(std::string_view language);
bool setSoundSetting(bool on);

// The text-size steps, in percent, smallest first: 50 ... 300.
const std::vector<int>& zoomSteps();
// The next step above (direction > 0) or below (direction < 0) `percent`; 100 for direction 0.
int nextZoomStep(int percent, int direction);
