// Pictures too large for the web view; see picturesize.h.
#include "picturesize.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

bool isPictureSizeTooLarge(int width, int height) {
    if (width > maxPictureSide || height > maxPictureSide) return true;
    return static_cast<long long>(width) * height > maxPicturePixels;
}

namespace {

// What the first bytes of a file say of it as a picture the web view could decode.
enum class Signature { none, png, other };

constexpr size_t headBytes = 32;

bool startsWith(const unsigned char* head, size_t length, size_t at, std::string_view magic) {
    return length >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

bool hasSvgName(const std::string& file) {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    return ext == "svg" || ext == "svgz";
}

// The web view picks a picture's decoder by these signatures, whatever the file's name; SVG
// is known by its name or by markup. Anything else is no picture it shows.
Signature signatureOf(const unsigned char* head, size_t length, const std::string& file) {
    using namespace std::string_view_literals;
    if (startsWith(head, length, 0, "\x89PNG\r\n\x1a\n"sv)) return Signature::png;
    static constexpr std::string_view starts[] = {
        "\xff\xd8\xff"sv,                  // JPEG
        "GIF8"sv, "BM"sv,                 // GIF, BMP
        "\0\0\1\0"sv, "\0\0\2\0"sv,       // icon, cursor
        "II*\0"sv, "MM\0*"sv,             // TIFF
        "\xff\x0a"sv, "\0\0\0\x0cJXL "sv,  // JPEG XL
        "\x1f\x8b"sv,                     // compressed SVG
    };
    for (std::string_view magic : starts)
        if (startsWith(head, length, 0, magic)) return Signature::other;
    if (startsWith(head, length, 0, "RIFF"sv) && startsWith(head, length, 8, "WEBP"sv)) return Signature::other;
    if (startsWith(head, length, 4, "ftyp"sv)) return Signature::other;  // AVIF, HEIF
    size_t at = startsWith(head, length, 0, "\xef\xbb\xbf"sv) ? 3 : 0;
    while (at < length && g_ascii_isspace(head[at])) ++at;
    if ((at < length && head[at] == '<') || hasSvgName(file)) return Signature::other;
    return Signature::none;
}

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

bool isPictureTooLarge(const std::string& file) {
    // A named pipe or a device is never opened: reading one may block for ever.
    GStatBuf info;
    if (g_stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return true;
    // The first bytes tell most files from pictures, and a PNG's size, at a fraction of what
    // asking the picture loaders costs (a game folder may hold thousands of files).
    unsigned char head[headBytes];
    size_t length = 0;
    if (FILE* f = g_fopen(file.c_str(), "rb")) {
        length = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    const Signature signature = signatureOf(head, length, file);
    if (signature == Signature::none) return false;
    if (signature == Signature::png && length >= 24 && startsWith(head, length, 12, "IHDR")) {
        const uint32_t width = bigEndian32(head + 16), height = bigEndian32(head + 20);
        return width > static_cast<uint32_t>(maxPictureSide) || height > static_cast<uint32_t>(maxPictureSide) ||
               isPictureSizeTooLarge(static_cast<int>(width), static_cast<int>(height));
    }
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
