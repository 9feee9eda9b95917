// Opening a web link with the desktop's default handler.
#include "weblink.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "webtuning.h"

bool openWebLink(const std::string& link) {
    // The browser gets the user's own environment, not the player's tuning of WebKit and GTK.
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* context = display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                                    : g_app_launch_context_new();
    untuneEnvironment(context);
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(link.c_str(), context, &error);
    if (error != nullptr) g_error_free(error);
    g_object_unref(context);
    return opened;
}
