// The resolver as the player uses it: game names with backslashes and other letter case
// inside a game folder, several matches, and names that try to leave the folder (the
// pictures, sounds, page files and saved states a game names), and the search for links
// that lead out of a game folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "../unit/support/hostile_names.h"
#include "paths.h"
#include "shell_test_support.h"
#include "utils.h"

namespace {

class ResolverTest : public shelltest::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        base = path("game");
        write("game/Pics/Forest.png", "f");
        write("game/Картинки/Лес.png", "л");
        write("game/sounds/a.ogg");
        write("game/sounds/A.ogg");
        write("game/sounds/Б.ogg");
        write("game/sounds/б.OGG");
        write("outside.txt", "secret");
    }
    std::optional<std::string> resolve(const std::string& name) const { return resolveGamePath(base, name); }
    std::string in(const std::string& name) const { return base + "/" + name; }

    std::string base;
};

TEST_F(ResolverTest, FindsNamesWrittenWithOtherCaseAndBackslashes) {
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"Pics/Forest.png", in("Pics/Forest.png")},        // as written
        {"Pics\\Forest.png", in("Pics/Forest.png")},       // backslashes
        {"PICS\\forest.PNG", in("Pics/Forest.png")},       // ASCII case in every component
        {"картинки\\ЛЕС.PNG", in("Картинки/Лес.png")},     // Cyrillic case
        {"\\pics\\forest.png", in("Pics/Forest.png")},     // a leading separator stays inside
        {"pics/./../Pics/forest.png", in("Pics/../Pics/Forest.png")},  // ".." that stays inside
        {"sounds/a.ogg", in("sounds/a.ogg")},              // the exact name wins
        {"sounds/A.ogg", in("sounds/A.ogg")},
        {"SOUNDS/a.OGG", in("sounds/A.ogg")},              // several matches: first in byte order
        {"sounds/б.ogg", in("sounds/Б.ogg")},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.name), c.expected) << c.name;

    // A base in player form is taken as well.
    EXPECT_EQ(resolveGamePath(toBackslashes(base), "pics\\FOREST.png"), in("Pics/Forest.png"));
    // Relative to the current folder when the base is empty.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(base.c_str()), 0);
    const auto relative = resolveGamePath("", "PICS\\forest.png");
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    EXPECT_EQ(relative, "Pics/Forest.png");
}

TEST_F(ResolverTest, NeverLeavesTheFolder) {
    for (const char* name : {"missing.png", "pics/missing.png", "nothing/forest.png", "..\\outside.txt",
                             "../outside.txt", "pics/../../outside.txt", "../game/pics/forest.png"})
        EXPECT_EQ(resolve(name), std::nullopt) << name;
    EXPECT_EQ(resolveGamePath(path("no-such-folder"), "x"), std::nullopt);

    // A link that points out of the folder is refused, one that stays inside is followed.
    ASSERT_EQ(::symlink(path("outside.txt").c_str(), in("leak.txt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.c_str(), in("up").c_str()), 0);
    ASSERT_EQ(::symlink(in("Pics").c_str(), in("Alias").c_str()), 0);
    EXPECT_EQ(resolve("leak.txt"), std::nullopt);
    EXPECT_EQ(resolve("LEAK.TXT"), std::nullopt);
    EXPECT_EQ(resolve("up/outside.txt"), std::nullopt);
    EXPECT_EQ(resolve("alias\\forest.png"), in("Alias/Forest.png"));
}

// Every name of the hostile table, for reading (a picture, a sound, a page file, a saved
// state to open) and for writing (a state to save), is refused; nothing outside changes.
TEST_F(ResolverTest, RefusesEveryHostileName) {
    const std::filesystem::path root = dir / "hostile";
    const std::string hostileBase = hostile::makeLayout(root, "sentinel").string();
    const auto before = hostile::outsideFiles(root);
    std::vector<hostile::Name> all = hostile::names();
    for (hostile::Name& n : hostile::rootedNames(root)) all.push_back(std::move(n));
    for (const hostile::Name& row : all) {
        for (const bool forWriting : {false, true}) {
            const auto found = resolveGamePath(hostileBase, row.name, forWriting);
            EXPECT_EQ(found, std::nullopt) << row.what << (forWriting ? " (writing)" : " (reading)");
            // A base in player form refuses the same.
            EXPECT_EQ(resolveGamePath(toBackslashes(hostileBase), row.name, forWriting), std::nullopt) << row.what;
        }
    }
    EXPECT_EQ(hostile::outsideFiles(root), before);
    // A new file inside, in a subfolder named in other case, may be written.
    EXPECT_EQ(resolveGamePath(hostileBase, "SUB\\1.sav", true), hostileBase + "/sub/1.sav");
}

TEST_F(ResolverTest, OnlyRegularFilesMayBeOpened) {
    ASSERT_EQ(::mkfifo(in("pipe.png").c_str(), 0600), 0);
    EXPECT_TRUE(isRegularFile(in("Pics/Forest.png")));
    EXPECT_TRUE(isRegularFile(toBackslashes(in("Pics/Forest.png"))));
    EXPECT_FALSE(isRegularFile(in("pipe.png")));
    EXPECT_FALSE(isRegularFile(in("Pics")));
    EXPECT_FALSE(isRegularFile(in("missing.png")));
}

TEST_F(ResolverTest, FindsTheLinksThatLeadOutOfTheFolder) {
    makeDir("game/deep/er");
    ASSERT_EQ(::symlink(path("outside.txt").c_str(), in("leak.txt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.c_str(), in("deep/er/up").c_str()), 0);
    ASSERT_EQ(::symlink(path("missing").c_str(), in("deep/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("../Pics/Forest.png", in("deep/inside.png").c_str()), 0);
    ASSERT_EQ(::symlink(in("Pics").c_str(), in("Alias").c_str()), 0);
    ASSERT_EQ(::symlink(base.c_str(), in("self").c_str()), 0);
    std::vector<std::string> links = linksLeavingFolder(base);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"deep/dangling", "deep/er/up", "leak.txt"}));
    // The same from the folder named through a link of its own.
    ASSERT_EQ(::symlink(base.c_str(), path("game-link").c_str()), 0);
    links = linksLeavingFolder(path("game-link"));
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"deep/dangling", "deep/er/up", "leak.txt"}));
    EXPECT_TRUE(linksLeavingFolder(path("no-such-folder")).empty());
}

}  // namespace
