// The configuration table: 20 typed entries behind one recursive lock, and config.xml read
// with TinyXML. Text values leave the table only as copies.
//
// A read of the wrong type is reported after the lock has been released: the message box
// may be handed to the UI thread, which itself reads the table while the box is up.
#include "config.h"

#include <tinyxml.h>

#include <array>
#include <mutex>
#include <vector>

#include "utils.h"

namespace {

// Keeps the settings in an array indexed by ConfigKey, with the typed getters and setters all
// going through readEntry and writeEntry. loadConfigFile first writes the defaults, which also
// gives those entries their types, and loadAttribute then picks the parser by the type it finds.
// The defaults must therefore come before the attributes, and gameFileName and configFilePath must
// be set before loadConfigFile runs. The lock is taken per access, so a series of calls is not one
// atomic step.
std::array<ParamEntry, configKeyCount> table;
std::recursive_mutex configLock;
bool configLockCreated = false;

const char* const kWrongType = "Неправильно указан тип параметра";
const char* const kUnknownParseError = "Неизвестная ошибка при разборе конфигурационного файла.";

// The upper bound is exclusive: configKeyCount (20) is itself refused, as the last index is 19.
bool validKey(ConfigKey key) { return key >= 0 && key < configKeyCount; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The value of the requested type, and whether the entry had that type.
template <typename T>
T readEntry(ConfigKey key, ParamType type, T ParamEntry::*field) {
    // An invalid key gives the type's zero value without a message, unlike a wrong type.
    if (!validKey(key)) return T{};
    bool rightType;
    T value;
    {
        const std::lock_guard<std::recursive_mutex> guard(configLock);
        rightType = table[key].type == type;
        // Copied even when the type is wrong: an entry only ever written as text gives 0 when read
        // as an integer, after the message.
        value = table[key].*field;
    }
    if (!rightType) showError(kWrongType);
    return value;
}

template <typename T>
void writeEntry(ConfigKey key, ParamType type, T ParamEntry::*field, const T& value) {
    if (!validKey(key)) return;
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    // A write also sets the type, so the last writer decides which getter is right; the other
    // value fields keep what they held.
    table[key].type = type;
    table[key].*field = value;
}

ParamType entryType(ConfigKey key) {
    // ParamUnset sends loadAttribute to its default branch, so an invalid key is reported there
    // like an entry without a default.
    if (!validKey(key)) return ParamUnset;
    const std::lock_guard<std::recursive_mutex> guard(configLock);
    return table[key].type;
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
        showError("Элемент конфигурационного файла не найден");
        return false;
    }
    int result = TIXML_SUCCESS;
    // The type already in the table chooses the parser, not the look of the attribute's text.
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
        // Stored only on success, so a missing or malformed attribute leaves the earlier value in
        // place.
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
        showError("Неизвестный тип атрибута " + quoted(name) + ". Не задано значение по умолчанию?");
        showError(kUnknownParseError);
        return false;
    }
    // A missing attribute is no error; the default stays. Text such as width="abc" is a wrong type
    // and fails below.
    if (result == TIXML_SUCCESS || result == TIXML_NO_ATTRIBUTE) return true;
    if (result == TIXML_WRONG_TYPE) {
        showError("Для атрибута " + quoted(name) + " в конфигурационном файле указано значение неверного типа.");
        return false;
    }
    showError(kUnknownParseError);
    return false;
}

bool loadConfigFile() {
    setInt(width, 800);
    setInt(height, 600);
    setInt(minWidth, 0);
    setInt(minHeight, 0);
    setInt(maxWidth, 0);
    setInt(maxHeight, 0);
    // Without a title attribute the game's file name serves as the title.
    setString(title, getString(gameFileName));
    setBool(resizeable, true);
    setBool(fullscreenAvailable, true);
    setBool(startFullscreen, false);

    const std::string path = getString(configFilePath);
    // The file is optional: without it the defaults written above stand and loading succeeds.
    if (!fileExists(path)) return true;
    const std::string shown = quoted(nativePath(path));
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes)) {
        showError("Не удалось прочесть файл " + shown + ".");
        return false;
    }
    // The parser reads a terminated text: exactly the file's bytes and a zero after them.
    bytes.push_back('\0');
    TiXmlDocument document;
    document.Parse(bytes.data(), nullptr, TIXML_ENCODING_UTF8);
    // If the file gave no bytes, the text is just the added zero, which TinyXML reports as an
    // error, so an empty file ends here.
    if (document.Error()) {
        showError("Не удалось загрузить XML-структуру из файла " + shown + ".");
        return false;
    }
    // FirstChildElement passes over the XML declaration and comments. The root's name is not
    // checked; only its attributes are read.
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr) {
        showError("Не найден корневой элемент конфигурационного файла " + shown + ".");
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
    // Stops at the first bad attribute, and the ones before it in the table keep their new values:
    // a malformed height leaves the file's width already stored.
    for (const auto& attribute : kAttributes)
        if (!loadAttribute(root, attribute.key, attribute.name)) return false;
    return true;
}
