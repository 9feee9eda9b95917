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

}  // namespace
