// Pictures too large for the web view; see picturesize.h.
#include "picturesize.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

bool isPictureSizeTooLarge(int width, int height) {
    if (width > maxPictureSide || height > maxPictureSide) return true;
    return static_cast<long long>(width) * height > maxPicturePixels;
}

bool isPictureTooLarge(const std::string& file) {
    // A named pipe or a device is never opened: reading one may block for ever.
    GStatBuf info;
    if (g_stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return true;
    int width = 0, height = 0;
    // Reads only as much of the file as its format needs to tell the size.
    if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height)) return false;
    return isPictureSizeTooLarge(width, height);
}

namespace {

void scanFolder(const std::string& folder, int depthLeft, size_t& filesLeft, std::vector<std::string>& found) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (filesLeft == 0) break;
        const std::string path = folder + "/" + name;
        // Links are not followed: the folder's own files only. Nothing but regular files is
        // read: opening a named pipe would block start-up.
        GStatBuf info;
        if (g_lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depthLeft > 0) scanFolder(path, depthLeft - 1, filesLeft, found);
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        --filesLeft;
        if (!isPictureTooLarge(path)) continue;
        if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            found.emplace_back(uri);
            g_free(uri);
        }
    }
    g_dir_close(dir);
}

}  // namespace

std::vector<std::string> tooLargePictureUrls(const std::string& folder, size_t maxFiles, int maxDepth) {
    std::vector<std::string> found;
    if (folder.empty()) return found;
    size_t filesLeft = maxFiles;
    scanFolder(folder, maxDepth, filesLeft, found);
    return found;
}
