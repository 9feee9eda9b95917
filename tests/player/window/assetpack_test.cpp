// The asset pack and the source that serves it with the game's pictures.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "assetpack.h"
#include "picturesize.h"
#include "test_png.h"

namespace {

// The size comes from the GBytes, so zero bytes inside an asset survive the copy. The data pointer
// belongs to the asset; the string does not depend on it.
std::string text(const Asset& asset) {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(asset.bytes.get(), &size));
    return std::string(data, size);
}

// A temporary folder that lives as long as the object: the destructor deletes it with its
// contents, so it must outlive whatever reads from it.
class Folder {
public:
    Folder() {
        gchar* made = g_dir_make_tmp("velnor-pack-XXXXXX", nullptr);
        path_ = made;
        g_free(made);
    }
    ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    // Creates the parent folders named in a path such as "Pics/Dot.PNG" and returns the full path
    // of the file.
    std::string write(const std::string& name, const std::string& content) {
        std::string file = path_ + "/" + name;
        gchar* dir = g_path_get_dirname(file.c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

TEST(AssetPack, ServesItsFilesByPath) {
    AssetPack pack(WINDOW_TEST_PACK);
    ASSERT_TRUE(pack.isOpen());
    auto page = pack.find("standalone_content/page.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(text(*page), "<!DOCTYPE html><title>pack</title>\n");
    EXPECT_EQ(page->mimeType, "text/html; charset=utf-8");
    // Lookup takes the exact stored path: folders, a leading slash, "." and ".." parts and doubled
    // slashes find nothing, even where a file system would reach the page.
    for (const char* path : {"", "standalone_content", "standalone_content/", "/standalone_content/page.html",
                             "standalone_content/../standalone_content/page.html", "./standalone_content/page.html",
                             "standalone_content//page.html", "standalone_content/missing.html"})
        EXPECT_FALSE(pack.find(path)) << path;
}

TEST(AssetPack, ServesItsPagesWithTheirScriptsInside) {
    AssetPack pack(WINDOW_TEST_PACK);
    auto page = pack.find("standalone_content/inlined.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(text(*page), "<!DOCTYPE html><title>pack</title><script>document.title = \"inlined\";\n"
                           "//# sourceURL=inlined.js\n</script>\n");
    EXPECT_EQ(page->mimeType, "text/html; charset=utf-8");
    // The script itself is still there for a page that names it otherwise.
    auto script = pack.find("standalone_content/inlined.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(text(*script), "document.title = \"inlined\";\n");
}

TEST(AssetPack, MissingOrDamagedServesNothing) {
    Folder folder;
    std::ifstream in(WINDOW_TEST_PACK, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the test itself: with a missing or tiny pack, the cut and flipped copies below would
    // prove nothing.
    ASSERT_GT(bytes.size(), 40u);
    std::string flipped = bytes;
    // Damages bytes 0, 3, 6 and so on. XOR with a nonzero value changes each of them, so the start
    // of the file is hit as well as its contents.
    for (std::size_t i = 0; i < flipped.size(); i += 3) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    // "missing.pak" is only named, not written; the other four exist with unusable contents.
    for (const std::string& file : {folder.path() + "/missing.pak", folder.write("empty.pak", ""),
                                    folder.write("text.pak", "not a pack at all"),
                                    folder.write("cut.pak", bytes.substr(0, bytes.size() / 2)),
                                    folder.write("flipped.pak", flipped)}) {
        AssetPack pack(file);
        EXPECT_FALSE(pack.find("standalone_content/page.html")) << file;
    }
}

TEST(AssetSource, GamePicturesBesideThePacksPage) {
    Folder game;
    game.write("Pics/Dot.PNG", "\x89PNG\r\n\x1a\n");
    game.write("standalone_content/page.html", "the game's own, never served from here");
    Folder outside;
    outside.write("secret.txt", "secret");
    AssetSource source(WINDOW_TEST_PACK, game.path());

    // The pack wins; what it lacks under the page's folder comes from the game folder,
    // letter case and backslashes as games write them.
    EXPECT_EQ(text(*source.find("standalone_content/page.html")), "<!DOCTYPE html><title>pack</title>\n");
    auto picture = source.find("standalone_content/pics/dot.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->mimeType, "image/png");
    EXPECT_TRUE(source.find("standalone_content/pics\\dot.png"));
    // Nothing outside the game folder, and nothing of the game outside the page's folder.
    std::string up = "standalone_content/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.txt";
    for (const std::string& path : {up, std::string("pics/dot.png"), std::string("standalone_content/pics"),
                                    std::string("standalone_content/..\\secret.txt"),
                                    "standalone_content/" + outside.path() + "/secret.txt"})
        EXPECT_FALSE(source.find(path)) << path;

    // A picture too large to decode is served as if it were not there.
    game.write("huge.png", testpng::declaring(20000, 20000));
    game.write("wide.png", testpng::declaring(16385, 10));
    game.write("large.png", testpng::declaring(8193, 8192));  // one row over 64 megapixels
    game.write("fits.png", testpng::declaring(16384, 4096));  // 64 megapixels
    for (const char* name : {"huge.png", "wide.png", "large.png"})
        EXPECT_FALSE(source.find(std::string("standalone_content/") + name)) << name;
    EXPECT_TRUE(source.find("standalone_content/fits.png"));

    AssetSource noGame(WINDOW_TEST_PACK, "");
    EXPECT_FALSE(noGame.find("standalone_content/pics/dot.png"));
    EXPECT_TRUE(noGame.find("standalone_content/page.html"));
}

TEST(TooLargePictures, AreFoundInTheGameFolderAsFileUrls) {
    Folder game;
    game.write("huge.png", testpng::declaring(20000, 20000));
    game.write("pics/deep/wide picture.png", testpng::declaring(16385, 2));
    game.write("pics/fits.png", testpng::declaring(16384, 4096));
    game.write("notes.txt", "no picture");
    Folder outside;
    outside.write("far.png", testpng::declaring(20000, 20000));
    // A link to a folder outside is not followed.
    ASSERT_EQ(symlink(outside.path().c_str(), (game.path() + "/elsewhere").c_str()), 0);

    std::vector<std::string> found = tooLargePictureUrls(game.path());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"file://" + game.path() + "/huge.png",
                                               "file://" + game.path() + "/pics/deep/wide%20picture.png"}));
    // The walk has its limits: no deeper than asked, no more files than asked.
    EXPECT_EQ(tooLargePictureUrls(game.path(), 20000, 0), std::vector<std::string>{"file://" + game.path() + "/huge.png"});
    EXPECT_TRUE(tooLargePictureUrls(game.path(), 0).empty());
    EXPECT_TRUE(tooLargePictureUrls("").empty());
}

// The web view picks a picture's decoder by the file's first bytes, not by its name: a huge
// picture under any name is too large, and what starts like no picture is never one.
TEST(TooLargePictures, AreKnownByTheirFirstBytes) {
    const auto gif = [](uint16_t w, uint16_t h) {
        std::string g = "GIF89a";
        for (uint16_t v : {w, h}) g += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
        g += std::string("\0\0\0\x2c\0\0\0\0", 8);
        for (uint16_t v : {w, h}) g += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
        return g + std::string("\0\x02\x02\x44\x01\0\x3b", 7);
    };
    Folder game;
    const struct {
        const char* name;
        std::string bytes;
        bool tooLarge;
    } cases[] = {
        {"huge.dat", testpng::declaring(20000, 20000), true},        // a PNG by any name
        {"HUGE.JPG", testpng::declaring(16385, 1), true},
        {"fits.bin", testpng::declaring(16384, 4096), false},
        {"cut.png", testpng::declaring(20000, 20000).substr(0, 20), false},  // no whole header
        {"huge.gif", gif(20000, 20000), true},                        // the loaders tell the rest
        {"small.gif", gif(16, 16), false},
        {"sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(64, '\0'), false},
        {"notes.png", "no picture at all, whatever its name", false},
        {"empty.png", "", false},
    };
    for (const auto& c : cases) {
        const std::string file = game.write(c.name, c.bytes);
        EXPECT_EQ(isPictureTooLarge(file), c.tooLarge) << c.name;
    }
}

}  // namespace
