// The interface language: which catalog the environment and the preference choose, over a
// table of environments (Russian for C, C.UTF-8, ru_RU and every locale without a catalog;
// English for en_*, a LANGUAGE that names it, or the preference), what the page is given for
// each, and that the number rules stay C's whatever the locale, so that no game result
// changes with it.
#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n.h"
#include "shell_test_support.h"
#include "zlt.h"

using shelltest::ScopedEnv;

namespace {

using Vars = std::map<std::string, std::string>;

const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LC_NUMERIC", "LC_CTYPE"};

// The environment of one case: the variables named there, none of the others.
struct Environment {
    explicit Environment(const std::map<std::string, std::string>& set) {
        for (const char* name : kVariables) {
            const auto found = set.find(name);
            vars.push_back(std::make_unique<ScopedEnv>(
                name, found == set.end() ? std::nullopt : std::optional<std::string>(found->second)));
        }
    }
    std::vector<std::unique_ptr<ScopedEnv>> vars;
};

struct LanguageCase {
    std::map<std::string, std::string> environment;
    const char* choice;
    const char* language;
    const char* error;  // what tr("Ошибка") shows
};

const LanguageCase kLanguageCases[] = {
    {{{"LANG", "C"}}, "", "ru", "Ошибка"},
    {{{"LANG", "C.UTF-8"}}, "", "ru", "Ошибка"},
    {{{"LANG", "ru_RU.UTF-8"}}, "", "ru", "Ошибка"},
    {{{"LANG", "de_DE.UTF-8"}}, "", "ru", "Ошибка"},
    {{}, "", "ru", "Ошибка"},
    {{{"LANG", "en_US.UTF-8"}}, "", "en", "Error"},
    {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "", "en", "Error"},
    {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "", "ru", "Ошибка"},
    {{{"LANGUAGE", "en"}, {"LANG", "ru_RU.UTF-8"}}, "", "en", "Error"},
    {{{"LANGUAGE", "de:en"}, {"LANG", "de_DE.UTF-8"}}, "", "en", "Error"},
    // A locale that is not installed still names its language.
    {{{"LANG", "en_ZZ.UTF-8"}}, "", "en", "Error"},
    // The preference outranks the environment.
    {{{"LANG", "C"}}, "en", "en", "Error"},
    {{{"LANG", "C.UTF-8"}}, "en", "en", "Error"},
    {{{"LANG", "ru_RU.UTF-8"}}, "en", "en", "Error"},
    {{{"LANG", "en_US.UTF-8"}}, "ru", "ru", "Ошибка"},
    {{{"LANGUAGE", "en"}, {"LC_ALL", "en_US.UTF-8"}}, "ru", "ru", "Ошибка"},
};

std::string describe(const LanguageCase& c) {
    std::string text = "choice \"" + std::string(c.choice) + "\" with";
    for (const auto& [name, value] : c.environment) text += " " + name + "=" + value;
    return text;
}

TEST(InterfaceLanguage, EnvironmentAndPreferenceChooseTheCatalog) {
    for (const LanguageCase& c : kLanguageCases) {
        SCOPED_TRACE(describe(c));
        Environment environment(c.environment);
        velnor::chooseInterfaceLanguageIn(VELNOR_TEST_LOCALE_DIR, c.choice);
        EXPECT_EQ(velnor::interfaceLanguage(), c.language);
        EXPECT_STREQ(velnor::tr("Ошибка"), c.error);
        // A message that has no translation is its own text in every language.
        EXPECT_STREQ(velnor::tr("Текст, которого нет в каталоге"), "Текст, которого нет в каталоге");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
}

TEST(InterfaceLanguage, ThePageGetsTheCatalogOfThePlayersLanguage) {
    {
        Environment environment(Vars{{"LANG", "en_US.UTF-8"}});
        velnor::chooseInterfaceLanguageIn(VELNOR_TEST_LOCALE_DIR, "");
        const auto strings = velnor::interfaceTranslations();
        const std::map<std::string, std::string> table(strings.begin(), strings.end());
        EXPECT_EQ(table.size(), strings.size()) << "each text once";
        // A player message, a page script's text and a markup text.
        EXPECT_EQ(table.at("Ошибка"), "Error");
        EXPECT_EQ(table.at("Игра занята…"), "The game is busy…");
        EXPECT_EQ(table.at("Введите команду и нажмите Enter"), "Type a command and press Enter");
        EXPECT_EQ(table.count(""), 0u) << "the catalog's header is no text";
        for (const auto& [id, text] : strings) EXPECT_NE(id, text);
    }
    for (const char* lang : {"C.UTF-8", "ru_RU.UTF-8"}) {
        Environment environment(Vars{{"LANG", lang}});
        velnor::chooseInterfaceLanguageIn(VELNOR_TEST_LOCALE_DIR, "");
        EXPECT_TRUE(velnor::interfaceTranslations().empty()) << lang;
    }
    // No catalog where it was looked for: Russian, and nothing for the page.
    Environment environment(Vars{{"LANG", "en_US.UTF-8"}});
    velnor::chooseInterfaceLanguageIn("/nonexistent/locale", "");
    EXPECT_EQ(velnor::interfaceLanguage(), "ru");
    EXPECT_STREQ(velnor::tr("Ошибка"), "Ошибка");
    EXPECT_TRUE(velnor::interfaceTranslations().empty());
}

// The engine's main text, its code units above ASCII by number.
std::string mainText() {
    std::string text;
    if (const char16_t* main = ZLTGetMainText()) {
        for (const char16_t* c = main; *c; ++c) {
            if (*c >= 0x20 && *c < 0x80) text += char(*c);
            else text += "<" + std::to_string(unsigned(*c)) + ">";
        }
    }
    return text;
}

// Numbers, case mapping, patterns and search in the engine, as one game would print them.
std::string gameResults() {
    EXPECT_TRUE(ZLTInitEngine());
    std::string results;
    for (const char16_t* line :
         {u"*pl $STR(7 / 2) + ' ' + $STR(-7 MOD 3) + ' ' + $STR(VAL('12') * 3) + ' ' + $STR(VAL('3,5')) + ' ' "
          u"+ $STR(VAL('3.5')) + ' ' + $STR(ISNUM('1 000')) + ' ' + $STR(ISNUM('2,5'))",
          u"*pl $UCASE('iıaßёé') + ' ' + $LCASE('İIЁÉ') + ' ' + $STR(STRCOMP('ёлка', '\\w+')) + ' ' "
          u"+ $STRFIND('ИГРА ёж 12', '[а-яё]+\\s\\d+') + ' ' + $STR(INSTR('ИГРА', 'Р'))",
          u"*pl $STR(2147483647) + ' ' + $STR(-2147483647 - 1) + ' ' + $STR(LEN('ёлка'))"}) {
        if (!ZLTExecString(line)) results += "failed " + std::to_string(ZLTGetErrorInfo().code);
        results += mainText() + "|";
    }
    ZLTReleaseEngine();
    return results;
}

TEST(InterfaceLanguage, NoGameResultChangesWithTheLocale) {
    std::string inC;
    {
        Environment environment(Vars{{"LC_ALL", "C"}});
        velnor::chooseInterfaceLanguageIn(VELNOR_TEST_LOCALE_DIR, "");
        inC = gameResults();
    }
    ASSERT_EQ(inC.find("failed"), std::string::npos) << inC;
    // The game's numbers as the engine's own rules write them.
    EXPECT_NE(inC.find("3 -1 36 0 0 0 0<13><10>"), std::string::npos) << inC;
    EXPECT_NE(inC.find("2147483647 -2147483648 4<13><10>"), std::string::npos) << inC;
    // Decimal commas and other digit groups, Turkish dotted and dotless i, Russian, English.
    for (const char* locale : {"de_DE.UTF-8", "tr_TR.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8",
                               "ar_EG.UTF-8"}) {
        Environment environment(Vars{{"LC_ALL", locale}});
        velnor::chooseInterfaceLanguageIn(VELNOR_TEST_LOCALE_DIR, "");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << locale;
        EXPECT_EQ(gameResults(), inC) << locale;
    }
}

}  // namespace
