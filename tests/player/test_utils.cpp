// Host utilities: conversions with malformed input, the text tests, paths, files and the
// folder search with its messages. Run without a display: every box is its stderr line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell_test_support.h"
#include "utils.h"

using shelltest::stderrOf;

namespace {

// Checks the host helpers against literal inputs and expected results. The text and path helpers
// are compared directly, while the file helpers work in a temporary folder through FileTest, whose
// inner() gives real paths in backslash form, so that the helpers have to convert them back. Calls
// whose messages matter run inside stderrOf, which returns what they wrote. The two tests of the
// current folder change it for the whole process and restore it before comparing results.
TEST(Conversions, RoundTripAndMalformedInput) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case valid[] = {
        {"", u""},
        {"abc", u"abc"},
        {"Мои документы", u"Мои документы"},
        {"\xF0\x9F\x8E\xB2", u"\U0001F3B2"},  // outside the basic plane: a surrogate pair
    };
    for (const Case& c : valid) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.utf8;
    }
    // A sequence that starts well and breaks off gives one replacement character, as E2 82 does. A
    // byte that fits no valid sequence gives one of its own, so C0 AF gives two and ED A0 80 gives
    // three.
    const Case malformed[] = {
        {"a\x80z", u"a\uFFFDz"},            // lone continuation byte
        {"a\xE2\x82", u"a\uFFFD"},          // truncated at the end
        {"\xE2\x82z", u"\uFFFDz"},          // truncated before a letter, which survives
        {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written as UTF-8
        {"\xF5\x80", u"\uFFFD\uFFFD"},      // beyond U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : malformed) EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << testing::PrintToString(c.utf8);

    // Half of a surrogate pair without its partner becomes U+FFFD, which is EF BF BD in UTF-8, and
    // the letter after it is kept.
    EXPECT_EQ(wideToUtf8(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");  // lone high
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");               // lone low
    EXPECT_EQ(wideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(wideToUtf8(u"Ёж"), "Ёж");
}

TEST(TextTests, StripStartsEndsAndCase) {
    EXPECT_EQ(stripSpaces("  a b  "), "a b");
    EXPECT_EQ(stripSpaces("\ta \t"), "\ta \t");  // tabs stay
    EXPECT_EQ(stripSpaces("    "), "");
    EXPECT_EQ(stripSpaces(""), "");

    EXPECT_TRUE(startsWith("-opt", "-"));
    EXPECT_FALSE(startsWith("", "-"));
    // An empty prefix is no match, unlike with the standard starts_with, so the two cannot be
    // swapped freely. endsWith treats an empty suffix the same way.
    EXPECT_FALSE(startsWith("abc", ""));
    EXPECT_FALSE(startsWith("a-b", "-"));

    EXPECT_TRUE(endsWith("game.zlt.zlt", ".zlt"));  // answered from the last occurrence
    EXPECT_TRUE(endsWith("player.exe", ".exe"));
    EXPECT_FALSE(endsWith("game.ZLT", ".zlt"));
    EXPECT_FALSE(endsWith("", ".zlt"));
    EXPECT_FALSE(endsWith("x", ""));
    // The text is shorter than the suffix. A search for it gives npos, and 3 - 4 in unsigned
    // arithmetic is that same value, so comparing the two without a further check would report a
    // match.
    EXPECT_FALSE(endsWith(".zl", ".zlt"));

    // Case changes for ASCII letters alone; the bytes of the Cyrillic letters must pass through
    // unchanged.
    EXPECT_EQ(toUpperAscii("abzAZ09 Ёж"), "ABZAZ09 Ёж");
    EXPECT_EQ(toLowerAscii("ABZaz Ёж"), "abzaz Ёж");
}

TEST(PathTexts, SeparatorsAndJoin) {
    EXPECT_EQ(toBackslashes("/a/b\\c"), "\\a\\b\\c");
    EXPECT_EQ(toSlashes("\\a\\b/c"), "/a/b/c");
    EXPECT_EQ(nativePath("\\home\\u\\game.zlt"), "/home/u/game.zlt");
    // The separator is added without looking for one already there, which is why a first part
    // ending in a backslash gives two below.
    EXPECT_EQ(joinPath("/home/u/games", "config.xml"), "\\home\\u\\games\\config.xml");
    EXPECT_EQ(joinPath("", "x"), "\\x");
    EXPECT_EQ(joinPath("a\\", "b/c"), "a\\\\b/c");  // only the first part is converted
}

class FileTest : public shelltest::TempFolderTest {
protected:
    std::string inner(const std::string& name) const { return toBackslashes(path(name)); }
};

TEST_F(FileTest, ExistenceAndReadingWithPlayerPaths) {
    // The length is given because the data holds a zero byte, where a plain literal would end; the
    // 4 bytes are a, zero, b and FF.
    write("sub/data.bin", std::string("a\0b\xFF", 4));
    write("empty");
    EXPECT_TRUE(fileExists(inner("sub/data.bin")));
    EXPECT_FALSE(dirExists(inner("sub/data.bin")));
    EXPECT_TRUE(dirExists(inner("sub")));
    EXPECT_FALSE(fileExists(inner("sub")));
    EXPECT_FALSE(fileExists(inner("missing")));
    EXPECT_FALSE(dirExists(inner("missing")));

    // The stray byte shows that reading replaces the old content and does not append to it.
    std::vector<char> bytes{'x'};
    ASSERT_TRUE(readFileBytes(inner("sub/data.bin"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("a\0b\xFF", 4));
    ASSERT_TRUE(readFileBytes(inner("empty"), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(readFileBytes(inner("missing"), bytes));
    EXPECT_FALSE(readFileBytes(inner("sub"), bytes));  // a folder is not a file
}

TEST_F(FileTest, WhyMissingTellsFileFromPath) {
    write("a/file");
    EXPECT_EQ(whyMissing(inner("a/nothing")), MissingKind::File);
    EXPECT_EQ(whyMissing(inner("none/nothing")), MissingKind::Path);
    EXPECT_EQ(whyMissing(inner("a/file/below")), MissingKind::Path);  // a file on the way
    // The slash at the end does not turn "nothing" into a folder on the way: its parent exists, so
    // the answer is still File.
    EXPECT_EQ(whyMissing(inner("a/nothing/")), MissingKind::File);
}

// True means that something was made. False covers both a folder that was already there and a
// failure, so the result alone does not tell whether the folder exists.
TEST_F(FileTest, CreateDirsOnlyReportsNewFolders) {
    EXPECT_TRUE(createDirs(inner("x/y/z")));
    EXPECT_TRUE(dirExists(inner("x/y/z")));
    EXPECT_FALSE(createDirs(inner("x/y/z")));  // it exists now
    EXPECT_FALSE(createDirs(inner("x")));
    write("plain");
    EXPECT_FALSE(createDirs(inner("plain/sub")));
}

TEST_F(FileTest, CurrentDirIsInPlayerForm) {
    // Given a null buffer, getcwd allocates the text itself, so it has to be freed below.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const std::string cwd = currentDir();
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    // canonical resolves symlinks, as the system does for the current folder; without it a
    // temporary folder behind a link would not match.
    EXPECT_EQ(cwd, toBackslashes(std::filesystem::canonical(dir).string()));
}

TEST_F(FileTest, CurrentDirThatWasRemoved) {
    char* old = ::getcwd(nullptr, 0);
    makeDir("gone");
    ASSERT_EQ(::chdir(path("gone").c_str()), 0);
    // Linux lets an empty folder be removed while a process stands in it; after that the current
    // folder can no longer be read.
    std::filesystem::remove(path("gone"));
    std::string cwd = "x";
    const std::string messages = stderrOf([&] { cwd = currentDir(); });
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    EXPECT_EQ(messages, "Ошибка: Не могу прочесть текущую директорию\n");
    EXPECT_EQ(cwd, "");
}

TEST_F(FileTest, FindFilesIgnoresLetterCaseAndSkipsFolders) {
    write("one.zlt");
    write("TWO.ZLT");
    write("Три.Zlt");
    write("notes.txt");
    // This name lacks the dot that the mask asks for, so it must not be found.
    write("zlt");
    makeDir("folder.zlt");
    std::vector<std::string> names;
    std::string messages = stderrOf([&] { EXPECT_TRUE(findFiles(inner(""), "*.zlt", names)); });
    EXPECT_EQ(messages, "");
    // A folder is listed in no fixed order. Sorted by bytes, capitals come before small Latin
    // letters and Cyrillic comes last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TWO.ZLT", "one.zlt", "Три.Zlt"}));

    // Cyrillic letters match in either case too, and '?' stands for one character.
    ASSERT_TRUE(findFiles(inner(""), "ТРИ.???", names));
    EXPECT_EQ(names, std::vector<std::string>{"Три.Zlt"});

    // Finding nothing is still a success: true, an emptied list and no message.
    messages = stderrOf([&] { EXPECT_TRUE(findFiles(inner(""), "*.vn", names)); });
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(messages, "");
}

TEST_F(FileTest, FindFilesMessages) {
    // The old entry shows that the list is cleared on failure too.
    std::vector<std::string> names{"stale"};
    const std::string folder = inner("absent");
    std::string messages = stderrOf([&] { EXPECT_FALSE(findFiles(folder, "*.zlt", names)); });
    // The folder went in with backslashes, but the message shows its native form.
    EXPECT_EQ(messages, "Ошибка: Не удалось осуществить поиск файла в папке " + path("absent") +
                            " по заданной маске *.zlt\n");
    EXPECT_TRUE(names.empty());

    // 5000 characters exceed the Linux path limit of 4096 bytes, which has a message of its own.
    messages = stderrOf([&] { EXPECT_FALSE(findFiles(inner(std::string(5000, 'a')), "*.zlt", names)); });
    EXPECT_EQ(messages, "Ошибка: Слишком длинный путь\n");
}

TEST(MessageBoxes, WithoutADisplayOnlyTheStderrLine) {
    EXPECT_EQ(stderrOf([] { report("строка 1\nстрока 2", "Заголовок"); }),
              "Заголовок: строка 1\nстрока 2\n");
    EXPECT_EQ(stderrOf([] { showError("Не найден файл: [x]"); }), "Ошибка: Не найден файл: [x]\n");
    // From another thread as well: nobody shows it, and the thread does not wait.
    const std::string line = stderrOf([] { std::thread([] { showError("поток"); }).join(); });
    // Getting this far is part of the check: join would hang if showError waited for an answer.
    EXPECT_EQ(line, "Ошибка: поток\n");
}

}  // namespace
