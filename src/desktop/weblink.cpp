// Opening a web link with the desktop's default handler.
#include "weblink.h"

#include <gio/gio.h>

bool openWebLink(const std::string& link) {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return opened;
}
