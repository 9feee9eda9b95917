// The resolver as the player uses it: game names with backslashes and other letter case
// inside a game folder, several matches, and names that try to leave the folder.
#include <unistd.h>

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

}  // namespace
