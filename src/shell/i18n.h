// The player's interface language. The player's texts go through tr(): the Russian text as it
// stands is the message id, and it is also what every locale without a catalog shows (the C
// locale among them). tr() returns the translation of the "velnor" text domain when one is
// loaded, else the text itself; it never allocates and its result lives as long as the process.
//
// chooseInterfaceLanguage() runs once at start, before any text is shown and before other
// threads start: it takes the locale from the environment, keeps the number rules of the C
// locale (LC_NUMERIC "C": no game result may change with the user's locale), binds the text
// domain to the catalogs' folder in UTF-8 and applies the choice ("" the environment's usual
// LANGUAGE / LC_ALL / LC_MESSAGES / LANG, "ru" or "en").
#pragma once

#include <libintl.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor {

inline constexpr const char* kTextDomain = "velnor";

inline const char* tr(const char* msgid) { return dgettext(kTextDomain, msgid); }
// Marks a text kept in a constant for the catalog; it is shown through tr() where it is used.
inline constexpr const char* trMark(const char* msgid) { return msgid; }

// "" follows the environment; "ru" shows the texts as they stand; "en" (or any language with
// a catalog) that catalog. Binds the catalogs found beside the program (share/locale of the
// prefix it runs from, the build tree's share/locale for a built program), else those of the
// install prefix.
void chooseInterfaceLanguage(std::string_view code);
// The same with the catalogs of `localeFolder` (a folder holding LANG/LC_MESSAGES/velnor.mo).
void chooseInterfaceLanguageIn(const std::string& localeFolder, std::string_view code);

// The language the interface speaks now: the loaded catalog's language ("en"), else "ru".
std::string interfaceLanguage();

// Every text of the loaded catalog with its translation (message id, text), for the page,
// which shows the same language as the player. Empty when the interface speaks Russian.
std::vector<std::pair<std::string, std::string>> interfaceTranslations();

}  // namespace velnor
