// The player's window icon: loaded from the PNG files beside the program, so that the
// program run from the build tree shows it too; the icon theme's name is the fallback.
#include "windowicon.h"

#include <gtk/gtk.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

constexpr const char* iconName = "velnor";
constexpr std::array<int, 7> iconSizes{16, 24, 32, 48, 64, 128, 256};

std::string programFolder() {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    std::string path(buffer.data(), static_cast<size_t>(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The icons found under root, largest last; the caller owns the list and its pixbufs.
GList* loadIcons(const std::string& root) {
    GList* icons = nullptr;
    for (int size : iconSizes) {
        const std::string file =
            root + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + iconName + ".png";
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) icons = g_list_append(icons, icon);
    }
    return icons;
}

std::string iconRoot(const std::string& folder) {
    if (folder.empty()) return {};
    return folder + "/../share/icons/hicolor";
}

}  // namespace

void setPlayerWindowIcon() {
    GList* icons = loadIcons(iconRoot(programFolder()));
    if (icons) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    } else {
        gtk_window_set_default_icon_name(iconName);
    }
}
