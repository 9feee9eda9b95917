// What the player turns off in WebKit: the page is a text game's interface and needs no GPU
// (painting in software saves the most), no camera or microphone, no back-forward page cache
// and no spell checker; the web context keeps the small caches of a document viewer.
// Each setting and what it saves is described in docs/performance.md. The web context is
// tuned once, before its first web process starts; every web view of the player is tuned
// when it is made.
#pragma once

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include "shell/authormode.h"

// The web inspector of the page ("Inspect Element"): off in the player, on only in the
// author's mode (VELNOR_DEV=1). This is the one place that switches it.
inline bool developerExtrasEnabled() { return authorMode(); }

// Before GTK starts and before any thread: the environment that the web processes inherit.
void tuneWebEnvironment();
// Before GTK starts and before any thread: GDK's parse of its settings, without GL.
void startGdkWithoutGl();
// Takes what tuneWebEnvironment set (not what the user set) out of the environment
// of a program the player starts, such as the browser for a web link.
void untuneEnvironment(GAppLaunchContext* context);
void tuneWebContext(WebKitWebContext* context);
void tuneWebSettings(WebKitSettings* settings);
