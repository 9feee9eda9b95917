// The configuration table: 20 typed entries behind one recursive lock, and config.xml read
// with TinyXML. Text values leave the table only as copies.
//
// config.xml comes with the game, from strangers: before TinyXML sees it, its nesting depth is
// checked (the parser recurses once per level), and a file in Windows-1251 (declared so, or not
// valid UTF-8) is converted to UTF-8. The table keeps the sizes the file gave; windowSizes()
// makes them usable for a window.
//
// A read of the wrong type is reported after the lock has been released: the message box
// may be handed to the UI thread, which itself reads the table while the box is up.
#include "config.h"

#include <tinyxml.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "shell/i18n.h"
#include "utils.h"

namespace {

std::array<ParamEntry, configKeyCount> table;
std::recursive_mutex configLock;
bool configLockCreated = false;

const char* const kWrongType = velnor::trMark("Неправильно указан тип параметра");
const char* const kUnknownParseError = velnor::trMark("Неизвестная ошибка при разборе конфигурационного файла.");

bool validKey(ConfigKey key) { return key >= 0 && key < configKeyCount; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The value of the requested type, and whether the entry had that type.
template <typename T>
T readEntry(ConfigKey key, ParamType type, T ParamEntry::*field) {
    if (!validKey(key)) return T{};
    bool rightType;
    T value;
    {
        const std::lock_guard<std::recursive_mutex> guard(configLock);
        rightType = table[key].type == type;
        value = table[key].*field;
    }
    if (!rightType) showError(velnor::tr(kWrongType));
    return value;
}

template <typename T>
void writeEntry(ConfigKey key, ParamType type, T ParamEntry::*field, const T& value) {
    if (!validKey(key)) return;
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    table[key].type = type;
    table[key].*field = value;
}

ParamType entryType(ConfigKey key) {
    if (!validKey(key)) return ParamUnset;
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    return table[key].type;
}


// --- nesting depth, before parsing -------------------------------------------------------
//
// Follows what TinyXML takes for an element: "<" and a letter, "_" or a byte above 126 opens
// one, unless the tag ends in "/>"; "</" closes one. Comments, CDATA sections, declarations and
// other "<!" or "<?" items are skipped the way TinyXML skips them (to "-->", to "]]>", to the
// first ">"), and attribute values in quotes are skipped whole. Where the two could differ the
// scan never skips more than the parser reads, so it never counts fewer levels than it.

bool startsWithAt(std::string_view text, size_t at, std::string_view prefix) {
    return text.substr(at).starts_with(prefix);
}

size_t skipPast(std::string_view text, size_t at, std::string_view end) {
    const size_t found = text.find(end, at);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool opensElement(unsigned char c) { return (c < 127 && std::isalpha(c)) || c == '_' || c >= 127; }

// From just after "<name": past the tag's end. selfClosed tells "/>" from ">".
size_t skipTag(std::string_view text, size_t at, bool& selfClosed) {
    selfClosed = false;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '>') return at + 1;
        if (c == '/' && at + 1 < text.size() && text[at + 1] == '>') {
            selfClosed = true;
            return at + 2;
        }
        if (c != '=') {
            ++at;
            continue;
        }
        // An attribute's value: quoted to its closing quote, or unquoted to a space, "/" or ">".
        ++at;
        while (at < text.size() && isSpace(text[at])) ++at;
        if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
            const size_t close = text.find(text[at], at + 1);
            at = close == std::string_view::npos ? text.size() : close + 1;
        }
    }
    return at;
}

bool nestedNoDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (startsWithAt(text, at, "<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else if (startsWithAt(text, at, "<![CDATA[")) {
            at = skipPast(text, at + 9, "]]>");
        } else if (startsWithAt(text, at, "</")) {
            depth = std::max(depth - 1, 0);
            at = skipPast(text, at + 2, ">");
        } else if (at + 1 < text.size() && opensElement(static_cast<unsigned char>(text[at + 1]))) {
            bool selfClosed = false;
            at = skipTag(text, at + 1, selfClosed);
            if (!selfClosed && ++depth > limit) return false;
        } else {
            at = skipPast(text, at + 1, ">");
        }
    }
    return true;
}

// --- Windows-1251 ------------------------------------------------------------------------

// The characters of the bytes 0x80..0xBF; 0xC0..0xFF are А..я in order. 0x98 is unassigned.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
};

void appendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) out += byte;
        else if (b < 0xC0) appendUtf8(out, kCp1251High[b - 0x80]);
        else appendUtf8(out, static_cast<char16_t>(0x0410 + (b - 0xC0)));
    }
    return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The encoding the document's XML declaration names, lower-cased; empty without one.
std::string declaredEncoding(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    if (!startsWithAt(text, at, "<?xml")) return {};
    const std::string_view declaration = text.substr(at, text.find("?>", at) - at);
    size_t name = declaration.find("encoding");
    if (name == std::string_view::npos) return {};
    name += 8;
    while (name < declaration.size() && (isSpace(declaration[name]) || declaration[name] == '=')) ++name;
    if (name >= declaration.size() || (declaration[name] != '"' && declaration[name] != '\'')) return {};
    const size_t close = declaration.find(declaration[name], name + 1);
    if (close == std::string_view::npos) return {};
    std::string value(declaration.substr(name + 1, close - name - 1));
    std::transform(value.begin(), value.end(), value.begin(), lowerAscii);
    return value;
}

bool isCp1251Name(const std::string& name) {
    return name == "windows-1251" || name == "cp1251" || name == "cp-1251" || name == "win-1251" ||
           name == "x-cp1251";
}

// The file's text as TinyXML gets it: UTF-8. A UTF-8 byte order mark keeps the text as it is;
// a text that declares Windows-1251, or is not valid UTF-8, is converted from Windows-1251.
std::string asUtf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes);
    if (isCp1251Name(declaredEncoding(bytes))) return cp1251ToUtf8(bytes);
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return cp1251ToUtf8(bytes);
    return std::string(bytes);
}

}  // namespace

void resetConfigTable() {
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    table.fill(ParamEntry{});
}

bool initConfigLock() {
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    configLockCreated = true;
    return true;
}

void destroyConfigLock() {
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    configLockCreated = false;
}

std::string getString(ConfigKey key) { return readEntry(key, ParamString, &ParamEntry::text); }
void setString(ConfigKey key, const std::string& text) { writeEntry(key, ParamString, &ParamEntry::text, text); }
int32_t getInt(ConfigKey key) { return readEntry(key, ParamInt, &ParamEntry::intValue); }
void setInt(ConfigKey key, int32_t value) { writeEntry(key, ParamInt, &ParamEntry::intValue, value); }
bool getBool(ConfigKey key) { return readEntry(key, ParamBool, &ParamEntry::boolValue); }
void setBool(ConfigKey key, bool value) { writeEntry(key, ParamBool, &ParamEntry::boolValue, value); }

bool loadAttribute(const TiXmlElement* element, ConfigKey key, const char* name) {
    if (element == nullptr) {
        showError(velnor::tr("Элемент конфигурационного файла не найден"));
        return false;
    }
    int result = TIXML_SUCCESS;
    switch (entryType(key)) {
    case ParamString: {
        std::string value;
        result = element->QueryStringAttribute(name, &value);
        if (result == TIXML_SUCCESS) setString(key, value);
        break;
    }
    case ParamInt: {
        int value = 0;
        result = element->QueryIntAttribute(name, &value);
        if (result == TIXML_SUCCESS) setInt(key, value);
        break;
    }
    case ParamBool: {
        bool value = false;
        result = element->QueryBoolAttribute(name, &value);
        if (result == TIXML_SUCCESS) setBool(key, value);
        break;
    }
    default:
        showError(velnor::tr("Неизвестный тип атрибута ") + quoted(name) + velnor::tr(". Не задано значение по умолчанию?"));
        showError(velnor::tr(kUnknownParseError));
        return false;
    }
    if (result == TIXML_SUCCESS || result == TIXML_NO_ATTRIBUTE) return true;
    if (result == TIXML_WRONG_TYPE) {
        showError(velnor::tr("Для атрибута ") + quoted(name) + velnor::tr(" в конфигурационном файле указано значение неверного типа."));
        return false;
    }
    showError(velnor::tr(kUnknownParseError));
    return false;
}

bool loadConfigFile() {
    setInt(width, 800);
    setInt(height, 600);
    setInt(minWidth, 0);
    setInt(minHeight, 0);
    setInt(maxWidth, 0);
    setInt(maxHeight, 0);
    setString(title, getString(gameFileName));
    setBool(resizeable, true);
    setBool(fullscreenAvailable, true);
    setBool(startFullscreen, false);

    const std::string path = getString(configFilePath);
    if (!fileExists(path)) return true;
    const std::string shown = quoted(nativePath(path));
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes)) {
        showError(velnor::tr("Не удалось прочесть файл ") + shown + ".");
        return false;
    }
    // The parser reads a terminated text: the file's text and a zero after it (std::string's).
    const std::string text = asUtf8(std::string_view(bytes.data(), bytes.size()));
    std::vector<char>().swap(bytes);
    TiXmlDocument document;
    const bool shallow = nestedNoDeeperThan(text, maxConfigDepth);
    if (shallow) document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (!shallow || document.Error()) {
        showError(velnor::tr("Не удалось загрузить XML-структуру из файла ") + shown + ".");
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr) {
        showError(velnor::tr("Не найден корневой элемент конфигурационного файла ") + shown + ".");
        return false;
    }
    static constexpr struct {
        ConfigKey key;
        const char* name;
    } kAttributes[] = {
        {width, "width"}, {height, "height"}, {minWidth, "minWidth"}, {minHeight, "minHeight"},
        {maxWidth, "maxWidth"}, {maxHeight, "maxHeight"}, {title, "title"}, {resizeable, "resizeable"},
        {fullscreenAvailable, "fullscreenAvailable"}, {startFullscreen, "startFullscreen"},
    };
    for (const auto& attribute : kAttributes)
        if (!loadAttribute(root, attribute.key, attribute.name)) return false;
    return true;
}

WindowSizes windowSizes() {
    static constexpr int largest = 32767;
    auto viewSide = [](int32_t value, int fallback, int smallest) {
        if (value < 0) return fallback;
        return std::clamp<int>(value, smallest, largest);
    };
    auto limit = [](int32_t value) { return value <= 0 ? 0 : std::min<int>(value, largest); };
    WindowSizes sizes{viewSide(getInt(width), 800, 200), viewSide(getInt(height), 600, 150),
                      limit(getInt(minWidth)), limit(getInt(minHeight)),
                      limit(getInt(maxWidth)), limit(getInt(maxHeight))};
    if (sizes.maxWidth != 0 && sizes.maxWidth < sizes.minWidth) sizes.maxWidth = sizes.minWidth;
    if (sizes.maxHeight != 0 && sizes.maxHeight < sizes.minHeight) sizes.maxHeight = sizes.minHeight;
    return sizes;
}
