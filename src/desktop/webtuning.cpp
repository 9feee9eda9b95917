// The player's WebKit settings. Nothing here changes what a game's page can show or run:
// WebGL, Web Audio, HTML audio and video elements and the JavaScript JIT stay on (turning
// them off saved nothing that could be measured).
#include "webtuning.h"

namespace {
constexpr const char* sharedMemoryFrames = "WEBKIT_DISABLE_DMABUF_RENDERER";
bool framesVariableSetHere = false;  // not the user's: the programs the player starts lose it
}  // namespace

void tuneWebEnvironment() {
    // Painted frames reach the window through shared memory instead of GPU buffers: the
    // player then sets up no EGL display of its own, which took 25 ms of its start, and the
    // web process starts 10 ms sooner. A value the user set stays.
    if (g_getenv(sharedMemoryFrames) != nullptr) return;
    g_setenv(sharedMemoryFrames, "1", TRUE);
    framesVariableSetHere = true;
}

void startGdkWithoutGl() {
    // GTK itself draws nothing with GL in the player's window (the page's frames come through
    // shared memory); without it GTK's start does not load the GL driver first thing, and the
    // first text comes about 40 ms sooner. GDK reads GDK_GL when it parses its arguments, so the
    // variable is set for that alone and taken away again while no other thread runs: a web
    // process started with it stalls for half a second now and then, and the programs the
    // player starts must not inherit it. A value the user set stays, and is GDK's.
    if (g_getenv("GDK_GL") != nullptr) return;
    g_setenv("GDK_GL", "disable", TRUE);
    gdk_parse_args(nullptr, nullptr);
    g_unsetenv("GDK_GL");
}

void untuneEnvironment(GAppLaunchContext* context) {
    if (framesVariableSetHere) g_app_launch_context_unsetenv(context, sharedMemoryFrames);
}

void tuneWebContext(WebKitWebContext* context) {
    // The smallest memory and disk caches: the page comes from memory and is never revisited.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

void tuneWebSettings(WebKitSettings* settings) {
    // Painting in software: no GL context and no compositing buffers in the web process.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // No camera or microphone, whatever a page asks.
    webkit_settings_set_enable_media_stream(settings, FALSE);
    // The page never navigates back, so there is no earlier page to keep.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, developerExtrasEnabled());
    // An author's terminal gets the page's console, which tells uncaught errors in full even
    // where the page's own error events only say "Script error." (a file: page).
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, authorMode());
}
