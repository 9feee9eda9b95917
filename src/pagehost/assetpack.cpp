// Reading the asset pack and the game folder's files for the "webui" source.
#include "assetpack.h"

#include <gio/gio.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "pageinline.h"
#include "shell/paths.h"
#include "shell/picturesize.h"
#include "shell/startup.h"
#include "shell/utils.h"

#ifndef VELNOR_DATA_DIR
#define VELNOR_DATA_DIR "/usr/local/share/velnor"
#endif

namespace {

// Ends in a slash because find() appends the relative path directly: "a/b.css" becomes the key
// "/webui/a/b.css".
constexpr const char* resourceRoot = "/webui/";

// A path inside the pack or the game folder: relative, no "." or ".." parts, no empty parts.
bool isPlainRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "a/" (size 2) the second pass starts
    // at 2, sees an empty part and refuses. For "a/b" start ends at 4 and the loop stops.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
            return false;
        start = end + 1;
    }
    // The pack lookup passes the key on as a C string, which would end at a NUL and so name a
    // different entry than the one checked here.
    return path.find('\0') == std::string::npos;
}

std::string programFolder() {
    // readlink() writes no terminator, so the string is built from the returned length. On failure
    // the result is empty, and findAssetPack() then tries only the installed folder.
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0) return {};
    std::string exe(buffer.data(), static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

// Takes over the caller's reference without adding one, so the caller must not unref the bytes
// itself. A shared_ptr runs a custom deleter even for a null pointer, hence the check.
std::shared_ptr<GBytes> wrap(GBytes* bytes) {
    return std::shared_ptr<GBytes>(bytes, [](GBytes* b) { if (b) g_bytes_unref(b); });
}

}  // namespace

AssetPack::AssetPack(const std::string& file) {
    if (file.empty()) return;
    GResource* resource = g_resource_load(file.c_str(), nullptr);
    if (resource) resource_.reset(resource, g_resource_unref);
}

std::optional<Asset> AssetPack::find(const std::string& path) const {
    if (!resource_ || !isPlainRelativePath(path)) return std::nullopt;
    std::string key = resourceRoot + path;
    GBytes* bytes = g_resource_lookup_data(resource_.get(), key.c_str(),
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    // From here the asset owns the bytes, and `data` stays valid only as long as they do. The MIME
    // type comes from the page as stored, before anything is inlined.
    Asset asset{wrap(bytes), guessMimeType(path, data, size)};
    if (path.ends_with(".html")) {
        // The page comes with its own scripts and style sheets inside it (pageinline.h).
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        const std::string page(static_cast<const char*>(data), size);
        // The callback calls find() again for each file the page names, so those names pass the
        // same path check. Refusing ".html" keeps the recursion one level deep: a page can never
        // pull in itself or another page.
        const std::string whole = inlinePageFiles(page, [&](const std::string& name) -> std::optional<std::string> {
            if (name.ends_with(".html")) return std::nullopt;
            auto file = find(folder + name);
            if (!file) return std::nullopt;
            gsize length = 0;
            const void* text = g_bytes_get_data(file->bytes.get(), &length);
            return std::string(static_cast<const char*>(text), length);
        });
        if (whole != page) asset.bytes = wrap(g_bytes_new(whole.data(), whole.size()));
    }
    return asset;
}

std::string findAssetPack(const std::string& name) {
    std::string here = programFolder();
    std::vector<std::string> places;
    if (!here.empty()) {
        places.push_back(here + "/" + name);
        places.push_back(here + "/../share/velnor/" + name);
    }
    places.push_back(std::string(VELNOR_DATA_DIR) + "/" + name);
    for (const std::string& place : places)
        if (g_file_test(place.c_str(), G_FILE_TEST_IS_REGULAR)) return place;
    return {};
}

AssetSource::AssetSource(const std::string& packFile, std::string gameFolder)
    : pack_(packFile), gameFolder_(std::move(gameFolder)) {}

std::optional<Asset> AssetSource::find(const std::string& requested) const {
    // Games often name their pictures with backslashes.
    std::string path = toSlashes(requested);
    if (!isPlainRelativePath(path)) return std::nullopt;
    // The pack is asked first, so a game file with the same path never replaces one of the pack's.
    if (auto asset = pack_.find(path)) return asset;
    const std::string pageFolder = std::string(contentFolderName) + "/";
    // The page folder's prefix is cut off before the lookup: "standalone_content/pics/a.png" is
    // sought as "pics/a.png" in the game folder.
    if (gameFolder_.empty() || !path.starts_with(pageFolder)) return std::nullopt;
    // Only a regular file inside the game folder (no link out of it), read without waiting
    // on anything that is not a file.
    std::optional<std::string> file = resolveGamePath(gameFolder_, path.substr(pageFolder.size()));
    // The page shows nothing for a picture too large to decode, as for a missing one.
    if (!file || isPictureTooLarge(*file)) return std::nullopt;
    std::vector<char> contents;
    if (!readFileBytes(*file, contents)) return std::nullopt;
    std::string mime = guessMimeType(*file, contents.data(), contents.size());
    // g_bytes_new() copies the data, so the asset outlives the local vector.
    return Asset{wrap(g_bytes_new(contents.data(), contents.size())), mime};
}

std::string guessMimeType(const std::string& name, const void* data, std::size_t size) {
    // Both GLib strings belong to this function and are freed below; g_free() accepts null, so a
    // failed guess needs no branch of its own.
    gchar* type = g_content_type_guess(name.c_str(), static_cast<const guchar*>(data), size, nullptr);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    if (result.starts_with("text/") || result == "application/javascript" ||
        result == "application/json")
        result += "; charset=utf-8";
    return result;
}
