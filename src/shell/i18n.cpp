// The interface language: the process's locale, the text domain's binding and the choice
// between the texts as they stand (Russian) and a catalog. See i18n.h. The locale is set once,
// at start, before other threads run; afterwards everything here only reads.
#include "i18n.h"

#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velnor {
namespace {

std::string boundFolder;

std::string programFolder() {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer.substr(0, buffer.rfind('/'));
}

// True when the folder holds the player's catalog for at least one language.
bool holdsCatalog(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto catalog = entry.path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo");
        if (std::filesystem::is_regular_file(catalog, error)) return true;
    }
    return false;
}

// The catalogs beside the program: the prefix's share/locale for an installed program, the
// build tree's share/locale for a built one; else the folder of the install prefix.
std::string findLocaleFolder() {
    const std::string here = programFolder();
    if (!here.empty() && holdsCatalog(here + "/../share/locale")) return here + "/../share/locale";
    return VELNOR_LOCALE_DIR;
}

bool isPlainC(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// The locale the environment asks messages in, in gettext's order of the variables.
std::string wantedMessagesLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

void takeEnvironmentLocale() {
    if (!std::setlocale(LC_ALL, "")) {
        // A locale that is not installed: UTF-8 with the C rules, and the language it names
        // still chooses the catalog (gettext reads LANGUAGE once messages are not plain C).
        std::setlocale(LC_ALL, "C.UTF-8");
        const std::string wanted = wantedMessagesLocale();
        const char* language = std::getenv("LANGUAGE");
        const bool asksC = wanted.empty() || wanted == "POSIX" || wanted == "C" || wanted.starts_with("C.");
        if ((!language || !*language) && !asksC) ::setenv("LANGUAGE", wanted.c_str(), 1);
    }
    // Numbers are read and written the C way whatever the user's locale: the engine's and the
    // page's numbers must not change with it.
    std::setlocale(LC_NUMERIC, "C");
}

// A language chosen in the preferences outranks the environment. gettext reads LANGUAGE only
// when messages are not in the plain C locale, hence C.UTF-8 then (its texts are C's).
void applyChoice(std::string_view code) {
    if (code.empty()) return;
    if (isPlainC(std::setlocale(LC_MESSAGES, nullptr))) std::setlocale(LC_MESSAGES, "C.UTF-8");
    ::setenv("LANGUAGE", std::string(code).c_str(), 1);
}

uint32_t readWord(const std::string& bytes, std::size_t at, bool swapped) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return swapped ? __builtin_bswap32(word) : word;
}

// The message ids of a compiled catalog (the header, contexts and plural forms left out).
std::vector<std::string> catalogIds(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> ids;
    const uint32_t magic = readWord(bytes, 0, false);
    if (magic != 0x950412deu && magic != 0xde120495u) return ids;
    const bool swapped = magic == 0xde120495u;
    const uint32_t count = readWord(bytes, 8, swapped);
    const uint32_t table = readWord(bytes, 12, swapped);
    if (table > bytes.size() || count > (bytes.size() - table) / 8) return ids;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = readWord(bytes, table + 8 * std::size_t(i), swapped);
        const uint32_t offset = readWord(bytes, table + 8 * std::size_t(i) + 4, swapped);
        if (length == 0 || offset > bytes.size() || length > bytes.size() - offset) continue;
        std::string id = bytes.substr(offset, length);
        if (id.find('\0') != std::string::npos || id.find('\x04') != std::string::npos) continue;
        ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace

void chooseInterfaceLanguageIn(const std::string& localeFolder, std::string_view code) {
    takeEnvironmentLocale();
    boundFolder = localeFolder;
    bindtextdomain(kTextDomain, boundFolder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    applyChoice(code);
    // Translations looked up before are forgotten (setting the domain again tells gettext).
    textdomain(textdomain(nullptr));
}

void chooseInterfaceLanguage(std::string_view code) { chooseInterfaceLanguageIn(findLocaleFolder(), code); }

std::string interfaceLanguage() {
    // The catalog's header is the translation of the empty id; without a catalog it is empty.
    const std::string header = dgettext(kTextDomain, "");
    const std::string field = "Language: ";
    const std::size_t at = header.find(field);
    if (at == std::string::npos) return "ru";
    const std::size_t start = at + field.size();
    const std::string language = header.substr(start, header.find('\n', start) - start);
    return language.empty() ? "ru" : language;
}

std::vector<std::pair<std::string, std::string>> interfaceTranslations() {
    std::vector<std::pair<std::string, std::string>> strings;
    const std::string language = interfaceLanguage();
    if (language == "ru" || boundFolder.empty()) return strings;
    const std::string file = boundFolder + "/" + language + "/LC_MESSAGES/" + kTextDomain + ".mo";
    for (std::string& id : catalogIds(file)) {
        std::string text = tr(id.c_str());
        if (text != id) strings.emplace_back(std::move(id), std::move(text));
    }
    return strings;
}

}  // namespace velnor
