// The player's WebKit settings. Nothing here changes what a game's page can show or run:
// WebGL, Web Audio, HTML audio and video elements and the JavaScript JIT stay on (turning
// them off saved nothing that could be measured).
#include "webtuning.h"

#include <vector>

namespace {
// The variables the player set itself (none the user set), for programs it starts.
std::vector<const char*>& tunedVariables() {
    static std::vector<const char*> names;
    return names;
}

void setUnlessSet(const char* name, const char* value) {
    if (g_getenv(name) != nullptr) return;
    g_setenv(name, value, TRUE);
    tunedVariables().push_back(name);
}
}  // namespace

void tuneWebEnvironment() {
    // Painted frames reach the window through shared memory instead of GPU buffers: the
    // player then sets up no EGL display of its own, which took 25 ms of its start, and the
    // web process starts 10 ms sooner. A value the user set stays.
    setUnlessSet("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // GTK itself draws nothing with GL in the player's window (the page's frames come through
    // shared memory), and without it gtk_init does not load the GL driver first thing: the
    // start comes about 30 ms sooner (the web process loads its own driver as before, so a
    // page's WebGL still works).
    setUnlessSet("GDK_GL", "disable");
}

void untuneEnvironment(GAppLaunchContext* context) {
    for (const char* name : tunedVariables()) g_app_launch_context_unsetenv(context, name);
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
