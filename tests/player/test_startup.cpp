// Start-up: the command-line grammar and game discovery over a table of command lines and
// game folders, with the exact message of each failure, the table's results, the saves
// folder and the caption from config.xml.
#include <unistd.h>

#include <glib.h>

#include <cstdlib>

#include "config.h"
#include "shell_test_support.h"
#include "startup.h"
#include "utils.h"

using shelltest::stderrOf;

namespace {

// Drives parseCommandLine with made-up argument lists inside a temporary folder and checks what it
// leaves in the shared settings and on stderr. The fixture points HOME and XDG_CONFIG_HOME into
// that folder, fills it with small game folders and makes it the current folder, so that relative
// arguments are looked up there. start() sets the command line, runs the parse and returns its
// messages; the tests then read settings such as contentPath and saveDir. Those settings are
// global and outlive a single start, which the table test uses to see that a failure leaves
// contentPath alone.
const std::string kHint = "\nВозможно, путь к файлу содержит пробелы и вы забыли взять его в кавычки.";

class StartupTest : public shelltest::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // A home folder of the test's own, without a Documents folder, as on a fresh machine,
        // and no configured documents folder.
        makeDir("home/.config");
        home.emplace("HOME", path("home"));
        configHome.emplace("XDG_CONFIG_HOME", path("home/.config"));
        // GLib caches the special folders, so the reload has to come after both variables are set;
        // otherwise a lookup made earlier in the process could still answer with a folder from the
        // real home.
        g_reload_user_special_dirs_cache();
        ASSERT_EQ(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), nullptr)
            << "GLib holds a documents folder configured outside the test";
        initConfigLock();
        // Kept for TearDown, since the current folder belongs to the whole process and not just to
        // this test.
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // Read back from the system after the change instead of taken from dir: if the temporary
        // folder is reached through a symlink, this still gives the resolved text that the
        // expected paths start with.
        cwd = toBackslashes(std::filesystem::current_path().string());
        write("game/game.zlt");
        write("game/notes.txt");
        write("caps/GAME.ZLT");
        write("two/a.zlt");
        // The folder search counts this file along with a.zlt in spite of the capitals, which
        // makes two candidates and so the error about more than one game file.
        write("two/b.ZLT");
        makeDir("empty/sub.zlt");  // a folder is no game file
        write("wrapped/outer.zlt");
        // With this file present, the table expects the folder wrapped to open inner.zlt and not
        // outer.zlt.
        write("wrapped/standalone_content/inner.zlt");
        write("direct.zlt");
        write("archive.vn");
        write("plain.txt");
        // A folder named like a program. The table passes player.exe as the first argument and
        // expects no game, although there is a game file inside.
        write("player.exe/game.zlt");
        write("with space/game.zlt");
        // The link points to itself, so following it fails with an error other than "not found",
        // and the table expects a message of its own for that.
        std::filesystem::create_symlink("loop", dir / "loop");  // neither a file nor a folder
    }
    // The process leaves the test's folder and the two guards are dropped, in the reverse order of
    // their making, before the base class finishes with that folder.
    void TearDown() override {
        std::filesystem::current_path(old);
        configHome.reset();
        home.reset();
        TempFolderTest::TearDown();
    }
    // Runs the start-up on the arguments (after the program's own) and returns its messages.
    std::string start(std::vector<std::string> args, bool expected) {
        // The rows list just what follows the program name, so one is put in front. args is a
        // copy, and the insertion leaves the caller's row as it was.
        args.insert(args.begin(), "/usr/bin/velnor");
        setCommandLine(args);
        // The return value is checked inside the lambda, so that a single run gives both the
        // result and the text written to stderr.
        return stderrOf([&] { EXPECT_EQ(parseCommandLine(), expected); });
    }
    static std::string saves(const std::string& digest) {
        return toBackslashes(std::getenv("HOME")) + "\\Documents\\Сохранения игр Velnor\\" + digest;
    }

    std::filesystem::path old;
    std::string cwd;  // player form
    // Optional, because the guards need path(), which is usable once the base SetUp has run, and
    // because TearDown has to end them at a chosen moment.
    std::optional<shelltest::ScopedEnv> home, configHome;
};

TEST_F(StartupTest, CommandLinesAndGameFolders) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: start-up succeeds
        std::string folder;   // expected contentPath below the current folder ("" none, "." itself)
        std::string file;     // expected gameFileName
        std::string digestOf; // the folder as found, native form
        bool soundCache = false;
    };
    // A row with a message is checked as a failure and its later fields go unused. The option is
    // accepted before or after the game path, but a second path is refused with the hint about
    // quotes.
    const Case cases[] = {
        {{}, "", "", "", ""},
        {{"-enable-sound-cache"}, "", "", "", "", true},
        {{"-ENABLE-SOUND-CACHE"}, "Неизвестная опция: [-ENABLE-SOUND-CACHE]", "", "", ""},
        {{"-x", "game"}, "Неизвестная опция: [-x]", "", "", ""},
        {{"  game  ", "-enable-sound-cache"}, "", "game", "game.zlt", "game", true},
        {{"-enable-sound-cache", "game/"}, "", "game\\", "game.zlt", "game/", true},
        {{"C:/Games/velnor.exe", "game"}, "", "game", "game.zlt", "game"},
        {{"player.exe"}, "", "", "", ""},  // never the game path, whatever it names
        {{"with", "space"}, "Неизвестный параметр: [space]" + kHint, "", "", ""},
        {{"with space"}, "", "with space", "game.zlt", "with space"},
        {{"game", "two"}, "Неизвестный параметр: [two]" + kHint, "", "", ""},
        {{"", "game"}, "Неизвестный параметр: [game]" + kHint, "", "", ""},
        {{"   "}, "Не найден файл: []", "", "", ""},  // an empty argument is the game path
        {{"missing.zlt"}, "Не найден файл: [missing.zlt]", "", "", ""},
        {{"none/missing.zlt"}, "Не найден путь: [none/missing.zlt]", "", "", ""},
        {{"game/game.zlt/x"}, "Не найден путь: [game/game.zlt/x]", "", "", ""},
        {{"loop"}, "Не удалось прочесть файл: [loop]", "", "", ""},
        {{"caps/GAME.ZLT"}, "Неизвестный формат файла!\nПоддерживаемые форматы: vn, zlt", "", "", ""},
        {{"caps"}, "", "caps", "GAME.ZLT", "caps"},  // the folder search ignores letter case
        {{"archive.vn"}, "Загрузка архива vn ещё не реализована.", "", "", ""},
        {{"plain.txt"}, "Неизвестный формат файла!\nПоддерживаемые форматы: vn, zlt", "", "", ""},
        {{"two"}, "В корневой папке игры должен находиться только один файл с расширением .zlt", "", "", ""},
        {{"empty"}, "Не найден файл игры в папке empty", "", "", ""},
        {{"wrapped"}, "", "wrapped\\standalone_content", "inner.zlt", "wrapped/standalone_content"},
        {{"wrapped/standalone_content/../outer.zlt"}, "", "wrapped\\standalone_content\\..", "outer.zlt",
         "wrapped/standalone_content/.."},
        {{"game/game.zlt"}, "", "game", "game.zlt", "game"},
        {{"direct.zlt"}, "", ".", "direct.zlt", "CWD"},
    };
    for (const Case& c : cases) {
        const std::string where = testing::PrintToString(c.args);
        // A marker that must survive a failed start and must be replaced by a successful one, even
        // if only by an empty text when no game was named.
        setString(contentPath, "before");
        const std::string messages = start(c.args, c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(messages, "Ошибка: " + c.message + "\n") << where;
            EXPECT_EQ(getString(contentPath), "before") << where;  // nothing partial is written
            continue;
        }
        EXPECT_EQ(messages, "") << where;
        EXPECT_EQ(getBool(soundCacheEnabled), c.soundCache) << where;
        EXPECT_EQ(getInt(saveSlotCount), 5);
        // Without a game start-up still succeeds, and these settings must come out empty instead
        // of keeping the values of the row before.
        if (c.folder.empty()) {
            for (ConfigKey key : {contentPath, pagePath, gameFilePath, gameFileName, configFilePath, saveDir})
                EXPECT_EQ(getString(key), "") << where << " key " << key;
            EXPECT_EQ(getString(windowTitle), "Velnor 0.0.4") << where;
            continue;
        }
        // The folder is joined as written, without tidying: for "game/" it ends in a backslash, so
        // the page path below has two backslashes before gameAwesomium.html.
        const std::string folder = c.folder == "." ? cwd : cwd + "\\" + c.folder;
        EXPECT_EQ(getString(contentPath), folder) << where;
        EXPECT_EQ(getString(pagePath), folder + "\\gameAwesomium.html") << where;
        EXPECT_EQ(getString(gameFilePath), folder + "\\" + c.file) << where;
        EXPECT_EQ(getString(gameFileName), c.file) << where;
        EXPECT_EQ(getString(configFilePath), folder + "\\config.xml") << where;
        EXPECT_EQ(getString(windowTitle), c.file) << where;  // no config.xml: the file's name
        EXPECT_FALSE(getBool(isFullscreen));
        // printf %s FOLDER | md5sum
        if (c.digestOf == "game") {
            // The digest is taken from the folder text after trimming, not from the absolute path,
            // which would change with the temporary folder. So "  game  " and "game/game.zlt" both
            // lead to the digest of "game".
            EXPECT_EQ(getString(saveDir), saves("c8d46d341bea4fd5bff866a65ff8aea9"));
        } else if (c.digestOf == "wrapped/standalone_content") {
            EXPECT_EQ(getString(saveDir), saves("c7cc5441aeebae6296b6dd8ac82a99a9"));
        }
    }
}

// The saves folder depends on the spelling of the game folder. A slash at the end gives a
// different one, while naming game.zlt leads back to the first, because the folder part of that
// path has no slash at the end.
TEST_F(StartupTest, AbsolutePathsAndDistinctSaveFolders) {
    std::string first, second;
    EXPECT_EQ(start({path("game")}, true), "");
    EXPECT_EQ(getString(contentPath), toBackslashes(path("game")));
    EXPECT_EQ(getString(gameFilePath), toBackslashes(path("game/game.zlt")));
    first = getString(saveDir);
    EXPECT_EQ(start({path("game") + "/"}, true), "");
    second = getString(saveDir);
    EXPECT_NE(first, second);  // another spelling of the same folder
    EXPECT_EQ(start({path("game/game.zlt")}, true), "");
    EXPECT_EQ(getString(saveDir), first);
}

TEST_F(StartupTest, SavesFolderUnderADocumentsFolderThatIsNotThereYet) {
    EXPECT_EQ(start({"game"}, true), "");
    EXPECT_EQ(getString(saveDir), saves("c8d46d341bea4fd5bff866a65ff8aea9"));
    // Start-up makes no folder; the first save does.
    EXPECT_FALSE(std::filesystem::exists(path("home/Documents")));
}

TEST_F(StartupTest, DocumentsFolderChoice) {
    makeDir("configured");
    makeDir("with/Documents");
    makeDir("without");
    const std::string configured = path("configured"), missing = path("missing");
    const struct {
        std::optional<std::string> configured, home;
        std::optional<std::string> expected;  // native form
    } cases[] = {
        {configured, path("with"), configured},                   // the configured one, when it exists
        {missing, path("with"), path("with/Documents")},           // else an existing HOME/Documents
        {missing, path("without"), missing},                       // else the configured one, made later
        {std::nullopt, path("without"), path("without/Documents")},
        {std::string(), path("without"), path("without/Documents")},  // an empty setting is none
        {std::nullopt, path("with"), path("with/Documents")},
        {configured, std::nullopt, configured},
        {missing, std::string(), missing},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::string(), std::string(), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string where = testing::PrintToString(c.configured) + " " + testing::PrintToString(c.home);
        // An absent setting goes in as a null pointer and an empty one as an empty C string; the
        // table expects both to count as no setting.
        const std::optional<std::string> got =
            chooseDocumentsFolder(c.configured ? c.configured->c_str() : nullptr, c.home);
        // A mismatch ends the test here, because c.expected may be read below only if it holds a
        // value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << where;
        if (got) {
            EXPECT_EQ(*got, toBackslashes(*c.expected)) << where;
        }
    }
    // Choosing makes no folder.
    EXPECT_FALSE(std::filesystem::exists(path("without/Documents")));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A missing title gives the game file's name, whereas an empty title gives the program's own
// caption. startFullscreen has no effect once fullscreenAvailable is "no", and a value of the
// wrong type makes the whole start-up fail.
TEST_F(StartupTest, CaptionAndFullScreenFromConfig) {
    const struct {
        std::string xml;
        bool ok;
        std::string caption;
        bool fullscreen;
    } cases[] = {
        {"<w title='Замок' startFullscreen='yes'/>", true, "Замок", true},
        {"<w title='' fullscreenAvailable='no' startFullscreen='yes'/>", true, "Velnor 0.0.4", false},
        {"<w width='600'/>", true, "game.zlt", false},
        {"<w width='x'/>", false, "", false},
    };
    for (const auto& c : cases) {
        write("game/config.xml", c.xml);
        const std::string messages = start({"game"}, c.ok);
        if (!c.ok) {
            EXPECT_EQ(messages, "Ошибка: Для атрибута \"width\" в конфигурационном файле указано значение неверного типа.\n");
            continue;
        }
        EXPECT_EQ(messages, "") << c.xml;
        EXPECT_EQ(getString(windowTitle), c.caption) << c.xml;
        EXPECT_EQ(getBool(isFullscreen), c.fullscreen) << c.xml;
    }
}

// The demo game of the build comes with a config.xml beside it that names the window.
TEST_F(StartupTest, TheDemoGameNamesItsWindow) {
    // Passed with backslashes, so this start also covers an absolute argument in player form.
    EXPECT_EQ(start({toBackslashes(VELNOR_DEMO_GAME)}, true), "");
    EXPECT_EQ(getString(windowTitle), "The Lighthouse Keeper");
    EXPECT_EQ(getInt(width), 960);
    EXPECT_EQ(getInt(height), 680);
}

}  // namespace
