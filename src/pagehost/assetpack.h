// The asset pack: assets.pak, a GResource bundle of the repository's webui/ folder, served
// to the page at "asset://webui/" + path. A missing or damaged pack serves nothing, without a
// message. The source that the view serves under "webui" also finds the game's pictures: a
// path under "standalone_content/" that the pack does not hold is looked up in the game
// folder, so that the pack's page shows them by the same relative paths as a game's own
// page. Nothing outside the pack and the game folder is ever served. A page of the pack
// (".html") is served with its own scripts and style sheets inside it (pageinline.h).
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

// One file to serve: its bytes and its MIME type.
struct Asset {
    std::shared_ptr<GBytes> bytes;
    std::string mimeType;
};

class AssetPack {
public:
    // Opens the pack file (a native path); any failure leaves the pack empty.
    explicit AssetPack(const std::string& file);
    bool isOpen() const { return resource_ != nullptr; }
    // The file at `path` inside the pack ("standalone_content/gameAwesomium.html").
    std::optional<Asset> find(const std::string& path) const;

private:
    std::shared_ptr<GResource> resource_;
};

// The pack's location: next to the running program, else in the installed data folder.
// Empty when neither exists.
std::string findAssetPack(const std::string& name);

// Served under one source name: the pack, then the game folder for the page's folder.
class AssetSource {
public:
    // `gameFolder`: native path of the game folder, empty when no game was named.
    AssetSource(const std::string& packFile, std::string gameFolder);
    // `path`: the decoded path after "asset://webui/".
    std::optional<Asset> find(const std::string& path) const;

private:
    AssetPack pack_;
    std::string gameFolder_;
};

// The MIME type for a file name and its first bytes.
std::string guessMimeType(const std::string& name, const void* data, std::size_t size);
