// The page's preferences and its transcript, on the UI thread: the methods "setPreference"
// and "saveTranscript", the text-size steps the window's keys and wheel ask for, and the page
// function "zltSetPreferences" that tells the page the preferences in force. The values are
// kept by the preferences store (shell/settings.h); what needs the window (the zoom of the
// web view, the save dialog) is done by the host the program installs. Without a host the
// preferences are still stored and nothing else happens.
#pragma once

#include <functional>
#include <string>

#include "protocol/pagevalue.h"

// The largest transcript file the player writes, each of the HTML and the plain text.
inline constexpr size_t transcriptLimitBytes = 10u * 1024u * 1024u;

struct ComfortHost {
    // Shows the page at `percent` of its size.
    std::function<void(int percent)> applyZoom;
    // Asks the user where to save the transcript and writes both files there.
    std::function<void(const std::string& html, const std::string& text)> saveTranscript;
    // Whether the user's own press asked for the page's request now (and uses it up): a game's
    // script alone can neither change the preferences nor open the save dialog. Unset: yes.
    std::function<bool()> userAsked;
};

void setComfortHost(ComfortHost host);

// The preferences as the page gets them: {zoom, zoomSteps, theme, language, sound}.
PageValue preferencesForPage();
// Calls the page's "zltSetPreferences" with them (a page without it gets nothing).
void sendPreferences();
// One text-size step up (direction > 0), down (< 0) or back to 100 % (0): stored, applied
// and told to the page.
void stepZoom(int direction);

// The page's methods. setPreference(name, value): name "zoom" (percent), "theme", "language"
// or "sound" (boolean); an unknown name or a value out of range changes nothing.
// saveTranscript(html, text): both texts at most transcriptLimitBytes. Both are honoured only
// when the host's userAsked says so.
void setPreferenceMethod(const PageValue& arguments);
void saveTranscriptMethod(const PageValue& arguments);
