// Preferences and the transcript between the page, the preferences store and the window.
// Everything here runs on the UI thread; the host is set once at start, before the page loads.
#include "comfort.h"

#include "libthread.h"
#include "shell/i18n.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace {

// Built on first use with its functions empty, so each one is tested before it is called.
ComfortHost& host() {
    static ComfortHost instance;
    return instance;
}

bool userAsked() { return !host().userAsked || host().userAsked(); }

// A value the store refuses ends here: neither the window nor the page hears of it. The zoom is
// read back from the store, so the window gets what was kept, not the raw argument.
void applyAndTell(int percent) {
    if (!setZoomSetting(percent)) return;
    if (host().applyZoom) host().applyZoom(currentSettings().zoom);
    sendPreferences();
}

}  // namespace

void setComfortHost(ComfortHost newHost) { host() = std::move(newHost); }

PageValue preferencesForPage() {
    const Settings values = currentSettings();
    PageValue out = PageValue::object();
    out["zoom"] = values.zoom;
    out["zoomSteps"] = zoomSteps();
    out["theme"] = values.theme;
    out["language"] = values.language;
    out["sound"] = values.sound;
    return out;
}

void sendPreferences() { jsCallApi("zltSetPreferences", preferencesForPage()); }

// Goes past userAsked(), unlike a zoom that comes in through setPreferenceMethod.
void stepZoom(int direction) { applyAndTell(nextZoomStep(currentSettings().zoom, direction)); }

void setPreferenceMethod(const PageValue& arguments) {
    if (arguments.size() < 2 || !arguments[0].is_string()) return;
    const std::string name = arguments[0].get<std::string>();
    const PageValue& value = arguments[1];
    // Pairs each name with its type, so the typed reads below match: ("sound", 1) stops here
    // because 1 is no boolean.
    const bool valid = (name == "zoom" && value.is_number()) || (name == "theme" && value.is_string()) ||
                       (name == "language" && value.is_string()) || (name == "sound" && value.is_boolean());
    // The order matters: asking uses up the user's press, so a malformed request must be dropped
    // first.
    if (!valid || !userAsked()) return;
    if (name == "zoom") {
        applyAndTell(pageToInteger(value));
        return;
    }
    bool stored = false;
    if (name == "theme") stored = setThemeSetting(value.get<std::string>());
    if (name == "language") stored = setLanguageSetting(value.get<std::string>());
    if (name == "sound") stored = setSoundSetting(value.get<bool>());
    if (stored) sendPreferences();
}

void saveTranscriptMethod(const PageValue& arguments) {
    if (arguments.size() < 2 || !arguments[0].is_string() || !arguments[1].is_string()) return;
    // These refer into the arguments without copying, so they hold only during this call.
    const std::string& html = arguments[0].get_ref<const std::string&>();
    const std::string& text = arguments[1].get_ref<const std::string&>();
    if (!userAsked()) return;
    // Sizes are in bytes: 10485760 passes, one more in either text refuses both. Coming after
    // userAsked(), the error box cannot be raised by a script alone.
    if (html.size() > transcriptLimitBytes || text.size() > transcriptLimitBytes) {
        showError(velnor::tr("Протокол игры больше 10 МБ и не сохранён."));
        return;
    }
    if (host().saveTranscript) host().saveTranscript(html, text);
}
