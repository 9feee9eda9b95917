// The configuration table and config.xml: typed reads and writes with the wrong-type
// message, and the reading of the file with every message it can show.
#include <sys/stat.h>

#include <tinyxml.h>

#include "config.h"
#include "shell_test_support.h"
#include "utils.h"

using shelltest::stderrOf;

namespace {

TEST(ConfigTable, TypedReadsWritesAndTheWrongTypeMessage) {
    ASSERT_TRUE(initConfigLock());
    setString(gameFileName, "игра.zlt");
    setInt(saveSlotCount, 5);
    EXPECT_EQ(getString(gameFileName), "игра.zlt");
    EXPECT_EQ(getInt(saveSlotCount), 5);

    // A read of the wrong type is reported and still answers the field it asked for.
    int32_t value = -1;
    EXPECT_EQ(stderrOf([&] { value = getInt(gameFileName); }), "Ошибка: Неправильно указан тип параметра\n");
    EXPECT_EQ(value, 0);
    std::string text = "x";
    EXPECT_EQ(stderrOf([&] { text = getString(saveSlotCount); }), "Ошибка: Неправильно указан тип параметра\n");
    EXPECT_EQ(text, "");

    // A write of another type keeps the other fields as they were.
    setBool(saveSlotCount, true);
    EXPECT_TRUE(getBool(saveSlotCount));
    EXPECT_EQ(stderrOf([&] { value = getInt(saveSlotCount); }), "Ошибка: Неправильно указан тип параметра\n");
    EXPECT_EQ(value, 5);
    setInt(saveSlotCount, 5);

    // The lock is recursive: a thread holding it may read again (as from a box's loop).
    EXPECT_EQ(stderrOf([] { (void)getBool(gameFileName); }), "Ошибка: Неправильно указан тип параметра\n");
}

TEST(ConfigTable, LoadAttributeWithoutElementOrDefault) {
    EXPECT_EQ(stderrOf([] { EXPECT_FALSE(loadAttribute(nullptr, width, "width")); }),
              "Ошибка: Элемент конфигурационного файла не найден\n");
    TiXmlElement element("root");
    element.SetAttribute("saveDir", "x");
    // An entry that was never written has no type to read the attribute as.
    resetConfigTable();
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(loadAttribute(&element, saveDir, "saveDir")); }),
              "Ошибка: Неизвестный тип атрибута \"saveDir\". Не задано значение по умолчанию?\n"
              "Ошибка: Неизвестная ошибка при разборе конфигурационного файла.\n");
}

class ConfigFileTest : public shelltest::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        setString(gameFileName, "game.zlt");
        setString(configFilePath, toBackslashes(path("config.xml")));
        // Values a previous load may have left.
        for (ConfigKey key : {width, height, minWidth, minHeight, maxWidth, maxHeight}) setInt(key, -7);
        setString(title, "old");
        for (ConfigKey key : {resizeable, fullscreenAvailable, startFullscreen}) setBool(key, false);
    }
    // Loads config.xml with the given content (none when absent) and returns the messages.
    std::string load(const std::optional<std::string>& content, bool expected) {
        if (content) write("config.xml", *content);
        return stderrOf([&] { EXPECT_EQ(loadConfigFile(), expected); });
    }
    void expectDefaults(ConfigKey from) const {
        const int32_t defaults[] = {800, 600, 0, 0, 0, 0};
        for (int k = std::max<int>(from, width); k <= maxHeight; ++k)
            EXPECT_EQ(getInt(ConfigKey(k)), defaults[k - width]) << k;
        if (from <= title) {
            EXPECT_EQ(getString(title), "game.zlt");
        }
        if (from <= resizeable) {
            EXPECT_TRUE(getBool(resizeable));
        }
        if (from <= fullscreenAvailable) {
            EXPECT_TRUE(getBool(fullscreenAvailable));
        }
        EXPECT_FALSE(getBool(startFullscreen));
    }
    std::string quotedPath() const { return "\"" + path("config.xml") + "\""; }
};

TEST_F(ConfigFileTest, MissingOrEmptyOfAttributesGivesTheDefaults) {
    EXPECT_EQ(load(std::nullopt, true), "");
    expectDefaults(width);
    EXPECT_EQ(load("<?xml version=\"1.0\"?>\n<!-- settings -->\n<window/>", true), "");
    expectDefaults(width);
    setString(configFilePath, "");  // no game: the file test fails, the defaults apply
    EXPECT_EQ(load(std::nullopt, true), "");
    expectDefaults(width);
}

TEST_F(ConfigFileTest, EveryAttributeIsRead) {
    EXPECT_EQ(load("<any width='1024' height='-5' minWidth='300' minHeight='200' maxWidth='4000' "
                   "maxHeight='3000' title='Замок' resizeable='NO' fullscreenAvailable='Yes' "
                   "startFullscreen='1' other='ignored'><child width='1'/>text</any>",
                   true),
              "");
    EXPECT_EQ(getInt(width), 1024);
    EXPECT_EQ(getInt(height), -5);
    EXPECT_EQ(getInt(minWidth), 300);
    EXPECT_EQ(getInt(minHeight), 200);
    EXPECT_EQ(getInt(maxWidth), 4000);
    EXPECT_EQ(getInt(maxHeight), 3000);
    EXPECT_EQ(getString(title), "Замок");
    EXPECT_FALSE(getBool(resizeable));
    EXPECT_TRUE(getBool(fullscreenAvailable));
    EXPECT_TRUE(getBool(startFullscreen));

    EXPECT_EQ(load("<w title='' resizeable='false' startFullscreen='TRUE'/>", true), "");
    EXPECT_EQ(getString(title), "");
    EXPECT_FALSE(getBool(resizeable));
    EXPECT_TRUE(getBool(startFullscreen));
}

TEST_F(ConfigFileTest, WrongTypesStopAtTheAttribute) {
    EXPECT_EQ(load("<w width='wide' height='10'/>", false),
              "Ошибка: Для атрибута \"width\" в конфигурационном файле указано значение неверного типа.\n");
    expectDefaults(height);  // height and everything after it keep the defaults

    EXPECT_EQ(load("<w width='900' title='T' resizeable='maybe' fullscreenAvailable='no'/>", false),
              "Ошибка: Для атрибута \"resizeable\" в конфигурационном файле указано значение неверного типа.\n");
    EXPECT_EQ(getInt(width), 900);  // read before the error
    EXPECT_EQ(getString(title), "T");
    expectDefaults(fullscreenAvailable);
}

TEST_F(ConfigFileTest, FileMessagesNameThePath) {
    EXPECT_EQ(load("", false), "Ошибка: Не удалось загрузить XML-структуру из файла " + quotedPath() + ".\n");
    EXPECT_EQ(load("<w width='1'", false),
              "Ошибка: Не удалось загрузить XML-структуру из файла " + quotedPath() + ".\n");
    EXPECT_EQ(load("<?xml version=\"1.0\"?><!-- nothing else -->", false),
              "Ошибка: Не найден корневой элемент конфигурационного файла " + quotedPath() + ".\n");
    std::filesystem::remove(path("config.xml"));
    ASSERT_EQ(::mkfifo(path("config.xml").c_str(), 0600), 0);  // exists, cannot be read as a file
    EXPECT_EQ(load(std::nullopt, false), "Ошибка: Не удалось прочесть файл " + quotedPath() + ".\n");
}

// Elements nested `depth` deep, the outermost carrying width='1000'; `inner` stands in every
// opening tag below it.
std::string nested(int depth, const std::string& inner = "") {
    std::string text = "<c width='1000'>";
    text.reserve(static_cast<size_t>(depth) * (7 + inner.size()) + 32);
    for (int i = 1; i < depth; ++i) text += "<a" + inner + ">";
    for (int i = 1; i < depth; ++i) text += "</a>";
    return text + "</c>";
}

// A file nested deeper than the parser may descend is refused before it is parsed, with the
// parse message; up to the limit it is read. What only looks like a tag (in a comment, in a
// quoted value) does not count, and a "/>" inside a quoted value closes nothing.
TEST_F(ConfigFileTest, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
    const std::string refused = "Ошибка: Не удалось загрузить XML-структуру из файла " + quotedPath() + ".\n";
    struct Case {
        std::string name, content;
        bool loads;
    };
    std::string commented = "<c width='1000'><!--";
    for (int i = 0; i < 100; ++i) commented += "<a>";
    commented += "--><t v='<a><a>'/>";
    for (int i = 0; i < 62; ++i) commented += "<a>";
    for (int i = 0; i < 62; ++i) commented += "</a>";
    commented += "</c>";
    const Case cases[] = {
        {"63", nested(63), true},
        {"64", nested(maxConfigDepth), true},
        {"65", nested(65), false},
        {"100000", nested(100000), false},
        {"65 with '/>' in a quoted value", nested(65, " t=\"/>\""), false},
        {"65 with '>' in a quoted value", nested(65, " t='>'"), false},
        {"tags in a comment and a value", commented, true},
        {"65 after a declaration", "<?xml version=\"1.0\"?>" + nested(65), false},
    };
    for (const Case& c : cases) {
        setInt(width, -7);
        EXPECT_EQ(load(c.content, c.loads), c.loads ? "" : refused) << c.name;
        EXPECT_EQ(getInt(width), c.loads ? 1000 : 800) << c.name;
    }
}

// A file from Windows in Windows-1251 is converted before it is parsed, declared or not; UTF-8
// files, with or without a byte order mark, are read as they are.
TEST_F(ConfigFileTest, Windows1251AndUtf8TitlesComeOutRight) {
    const std::string cp1251 = "\xA8\xEB\xEA\xE0\x20\xB9\x31\x20\xC7\xE0\xEC\xEE\xEA";
    const std::string utf8 = "Ёлка №1 Замок";
    struct Case {
        std::string name, content;
    };
    const Case cases[] = {
        {"declared", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<c title=\"" + cp1251 + "\"/>"},
        {"declared in capitals", "<?xml version='1.0' encoding='WINDOWS-1251' ?><c title='" + cp1251 + "'/>"},
        {"declared as cp1251", "<?xml version=\"1.0\" encoding = \"cp1251\"?><c title=\"" + cp1251 + "\"/>"},
        {"undeclared", "<c title=\"" + cp1251 + "\"/>"},
        {"undeclared after a declaration", "<?xml version=\"1.0\"?><c title=\"" + cp1251 + "\"/>"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><c title=\"" + utf8 + "\"/>"},
        {"UTF-8 without a declaration", "<c title=\"" + utf8 + "\"/>"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<c title=\"" + utf8 + "\"/>"},
    };
    for (const Case& c : cases) {
        setString(title, "old");
        EXPECT_EQ(load(c.content, true), "") << c.name;
        EXPECT_EQ(getString(title), utf8) << c.name;
    }
}

// The table keeps what the file said; the window gets sizes it can use.
TEST_F(ConfigFileTest, WindowSizesAreUsableWhateverTheFileSays) {
    EXPECT_EQ(load("<c width='0' height='-5' minWidth='-1' maxHeight='-300'/>", true), "");
    EXPECT_EQ(getInt(width), 0);
    EXPECT_EQ(getInt(height), -5);
    EXPECT_EQ(windowSizes(), (WindowSizes{200, 600, 0, 0, 0, 0}));

    struct Case {
        WindowSizes given, used;
    };
    const Case cases[] = {
        {{800, 600, 0, 0, 0, 0}, {800, 600, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0}, {200, 150, 0, 0, 0, 0}},
        {{1, 149, 0, 0, 0, 0}, {200, 150, 0, 0, 0, 0}},
        {{200, 150, 0, 0, 0, 0}, {200, 150, 0, 0, 0, 0}},
        {{-1, -600, 0, 0, 0, 0}, {800, 600, 0, 0, 0, 0}},
        {{INT32_MIN, INT32_MAX, 0, 0, 0, 0}, {800, 32767, 0, 0, 0, 0}},
        {{100000, 40000, 0, 0, 0, 0}, {32767, 32767, 0, 0, 0, 0}},
        {{640, 480, -5, -5, -5, -5}, {640, 480, 0, 0, 0, 0}},
        {{640, 480, 500, 400, 0, 0}, {640, 480, 500, 400, 0, 0}},
        {{640, 480, 500, 400, 300, 200}, {640, 480, 500, 400, 500, 400}},
        {{640, 480, 0, 0, 1, 1}, {640, 480, 0, 0, 1, 1}},
        {{640, 480, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, {640, 480, 32767, 0, 0, 32767}},
    };
    for (const Case& c : cases) {
        setInt(width, c.given.width);
        setInt(height, c.given.height);
        setInt(minWidth, c.given.minWidth);
        setInt(minHeight, c.given.minHeight);
        setInt(maxWidth, c.given.maxWidth);
        setInt(maxHeight, c.given.maxHeight);
        const WindowSizes used = windowSizes();
        EXPECT_EQ(used, c.used) << c.given.width << "x" << c.given.height << " min " << c.given.minWidth << "x"
                                << c.given.minHeight << " max " << c.given.maxWidth << "x" << c.given.maxHeight
                                << " gave " << used.width << "x" << used.height << " min " << used.minWidth
                                << "x" << used.minHeight << " max " << used.maxWidth << "x" << used.maxHeight;
    }
}

}  // namespace
