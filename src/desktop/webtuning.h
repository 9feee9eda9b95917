// What the player turns off in WebKit: the page is a text game's interface and needs no GPU
// (painting in software saves the most), no camera or microphone, no back-forward page cache
// and no spell checker; the web context keeps the small caches of a document viewer.
// Each setting and what it saves is described in docs/performance.md. The web context is
// tuned once, before its first web process starts; every web view of the player is tuned
// when it is made.
#pragma once

#include <webkit2/webkit2.h>

// The web inspector of the page ("Inspect Element"): off in the player. This is the one
// place that switches it (an author's mode may answer true here).
inline bool developerExtrasEnabled() { return false; }

// Before GTK starts and before any thread: the environment that the web processes inherit.
void tuneWebEnvironment();
void tuneWebContext(WebKitWebContext* context);
void tuneWebSettings(WebKitSettings* settings);
