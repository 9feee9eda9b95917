// Pictures too large for the web view; see picturesize.h.
#include "picturesize.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

bool isPictureSizeTooLarge(int width, int height) {
    if (width > maxPictureSide || height > maxPictureSide) return true;
    return static_cast<long long>(width) * height > maxPicturePixels;
}

bool isPictureTooLarge(const std::string& file) {
    int width = 0, height = 0;
    // Reads only as much of the file as its format needs to tell the size.
    if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height)) return false;
    return isPictureSizeTooLarge(width, height);
}
