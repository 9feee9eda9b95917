// The preferences store: one GKeyFile in memory, read from settings.ini at start and saved
// whole after every change. See settings.h for the invariants.
#include "settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr const char* group = "player";
constexpr const char* zoomKey = "zoom";
constexpr const char* themeKey = "theme";
constexpr const char* languageKey = "language";
constexpr const char* soundKey = "sound";

// Matched exactly, case included: "Dark" is refused both from the file and from a setter.
constexpr std::array<std::string_view, 4> themes = {"game", "light", "dark", "system"};
// The empty name is a valid choice here, so a file without the language key and one with an empty
// value read the same.
constexpr std::array<std::string_view, 3> languages = {"", "ru", "en"};

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// The lock guards both other members. `file` may hold unknown keys and out-of-range values as they
// were read; `values` takes only what passed the checks.
struct Store {
    std::mutex lock;
    KeyFile file{g_key_file_new()};
    Settings values;
};

// Built on first use with an empty key file and the default values, so the getter and the setters
// also work before loadSettings().
Store& store() {
    static Store instance;
    return instance;
}

template <size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool validZoom(int percent) { return percent >= minZoomPercent && percent <= maxZoomPercent; }

// A missing key comes back as "". For the theme that matches no name, so the default stays.
std::string stringKey(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

// The values the file holds; a key that is missing or out of range keeps its default.
Settings valuesOf(GKeyFile* file) {
    Settings values;
    GError* error = nullptr;
    const int zoom = g_key_file_get_integer(file, group, zoomKey, &error);
    // Both tests count: "abc" sets the error, while 301 parses well and fails only the range.
    if (!error && validZoom(zoom)) values.zoom = zoom;
    // GLib expects an empty error on entry, so it is cleared before the next read uses it.
    g_clear_error(&error);
    if (const std::string theme = stringKey(file, themeKey); isOneOf(themes, theme)) values.theme = theme;
    if (const std::string language = stringKey(file, languageKey); isOneOf(languages, language))
        values.language = language;
    // FALSE comes back for a failed read as well as for a stored "false"; without the error test a
    // missing key would turn the sound off.
    const gboolean sound = g_key_file_get_boolean(file, group, soundKey, &error);
    if (!error) values.sound = sound;
    g_clear_error(&error);
    return values;
}

// Saves the whole key file; the caller holds the lock.
void save(GKeyFile* file) {
    const std::string path = settingsFilePath();
    gchar* folder = g_path_get_dirname(path.c_str());
    // An existing folder counts as success and keeps its mode; 0700 applies only to folders made
    // here.
    const bool made = g_mkdir_with_parents(folder, 0700) == 0;
    g_free(folder);
    GError* error = nullptr;
    // When the folder cannot be made, the save is skipped and `error` stays null, which is how the
    // message tells the two failures apart.
    if (!made || !g_key_file_save_to_file(file, path.c_str(), &error)) {
        std::fprintf(stderr, "velnor: cannot write the settings file %s: %s\n", path.c_str(),
                     error ? error->message : "its folder cannot be made");
    }
    g_clear_error(&error);
}

// Runs `change` on the store under its lock and saves the file when it changed something.
template <typename Change>
void update(Change change) {
    // The lock is held through the write, so saves reach the disk in the order of the changes. It
    // is not recursive: `change` must not call currentSettings() or a setter, or it would
    // deadlock.
    Store& s = store();
    std::lock_guard guard(s.lock);
    if (change(s)) save(s.file.get());
}

// A settings file is UTF-8 text that GKeyFile can parse.
bool loadKeyFile(GKeyFile* file, const std::string& path, GError** error) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &size, error)) return false;
    bool loaded = false;
    // Comments are kept while parsing because the next save rewrites the whole file from this
    // object.
    if (!g_utf8_validate(bytes, static_cast<gssize>(size), nullptr))
        g_set_error_literal(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_UNKNOWN_ENCODING, "it is not UTF-8 text");
    else
        loaded = g_key_file_load_from_data(file, bytes, size, G_KEY_FILE_KEEP_COMMENTS, error);
    g_free(bytes);
    return loaded;
}

}  // namespace

std::string settingsFilePath() {
    // An XDG_CONFIG_HOME that is not absolute is not to be used.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    gchar* path = config && g_path_is_absolute(config)
                      ? g_build_filename(config, "velnor", "settings.ini", nullptr)
                      : g_build_filename(g_get_home_dir(), ".config", "velnor", "settings.ini", nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

void loadSettings() {
    const std::string path = settingsFilePath();
    KeyFile file{g_key_file_new()};
    GError* error = nullptr;
    if (!loadKeyFile(file.get(), path, &error)) {
        // No file yet is the normal first run, so it passes without a message.
        if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
            std::fprintf(stderr, "velnor: the settings file %s is ignored: %s\n", path.c_str(), error->message);
        g_clear_error(&error);
        // Starts from an empty key file, so nothing from a half-parsed one reaches the values or a
        // later save.
        file.reset(g_key_file_new());
    }
    // The disk was read before taking the lock, so other threads wait only for the swap.
    Store& s = store();
    std::lock_guard guard(s.lock);
    // Must come before the move, which leaves `file` null.
    s.values = valuesOf(file.get());
    s.file = std::move(file);
}

Settings currentSettings() {
    Store& s = store();
    std::lock_guard guard(s.lock);
    return s.values;
}

bool setZoomSetting(int percent) {
    if (!validZoom(percent)) return false;
    update([percent](Store& s) {
        // An equal value is still written when its key is absent: choosing 100 with no zoom key in
        // the file stores zoom=100 explicitly.
        if (s.values.zoom == percent && g_key_file_has_key(s.file.get(), group, zoomKey, nullptr)) return false;
        s.values.zoom = percent;
        g_key_file_set_integer(s.file.get(), group, zoomKey, percent);
        return true;
    });
    return true;
}

bool setThemeSetting(std::string_view theme) {
    if (!isOneOf(themes, theme)) return false;
    update([theme](Store& s) {
        if (s.values.theme == theme && g_key_file_has_key(s.file.get(), group, themeKey, nullptr)) return false;
        s.values.theme = std::string(theme);
        // Uses the stored string because a string_view need not end in a null byte.
        g_key_file_set_string(s.file.get(), group, themeKey, s.values.theme.c_str());
        return true;
    });
    return true;
}

bool setLanguageSetting(std::string_view language) {
    if (!isOneOf(languages, language)) return false;
    update([language](Store& s) {
        if (s.values.language == language && g_key_file_has_key(s.file.get(), group, languageKey, nullptr))
            return false;
        s.values.language = std::string(language);
        g_key_file_set_string(s.file.get(), group, languageKey, s.values.language.c_str());
        return true;
    });
    return true;
}

// Both values are valid, so the result is always true.
bool setSoundSetting(bool on) {
    update([on](Store& s) {
        if (s.values.sound == on && g_key_file_has_key(s.file.get(), group, soundKey, nullptr)) return false;
        s.values.sound = on;
        g_key_file_set_boolean(s.file.get(), group, soundKey, on);
        return true;
    });
    return true;
}

const std::vector<int>& zoomSteps() {
    // Must stay in ascending order, since nextZoomStep() searches it by halves.
    static const std::vector<int> steps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
    return steps;
}

// `percent` need not be a step itself: 105 goes up to 110 and down to 100. From a step the search
// moves past it, 100 giving 110 or 90, and the ends hold: 300 stays 300 going up, 50 stays 50
// going down.
int nextZoomStep(int percent, int direction) {
    const std::vector<int>& steps = zoomSteps();
    if (direction > 0) {
        auto above = std::upper_bound(steps.begin(), steps.end(), percent);
        return above == steps.end() ? steps.back() : *above;
    }
    if (direction < 0) {
        auto below = std::lower_bound(steps.begin(), steps.end(), percent);
        return below == steps.begin() ? steps.front() : *(below - 1);
    }
    return defaultZoomPercent;
}
