// Test-only stand-ins for the shell's utilities and configuration table, linked into the
// bridge tests only while the shell's own library is not part of the build.
#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "../../../src/player/config.h"
#include "../../../src/player/utils.h"

void showMessageBox(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void showError(const std::string& text) { showMessageBox(text, "Ошибка"); }

// The lead byte picks the sequence length and the following bytes each add their low six bits: D0
// 9E gives (0x10 << 6) | 0x1E = U+041E. A lead byte that matches no pattern, or whose sequence
// would run past the end, becomes U+FFFD and moves on by one byte, so the loop always advances.
std::u16string utf8ToWide(std::string_view text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) code = c;
        else if ((c >> 5) == 6 && i + 1 < text.size()) { code = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F); length = 2; }
        else if ((c >> 4) == 14 && i + 2 < text.size()) {
            code = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            length = 3;
        } else if ((c >> 3) == 30 && i + 3 < text.size()) {
            code = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                   (text[i + 3] & 0x3F);
            length = 4;
        }
        i += length;
        // Code points above U+FFFF take two UTF-16 units. U+1F600 less 0x10000 is 0xF600, whose
        // upper bits give 0xD83D and lower ten bits 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
    }
    return wide;
}

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate takes the next unit as its other half, and ++i consumes it here so the
        // loop does not encode it again. One that ends the text has no partner and is written as a
        // three-byte sequence.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) out += static_cast<char>(code);
        else if (code < 0x800) { out += static_cast<char>(0xC0 | (code >> 6)); out += static_cast<char>(0x80 | (code & 0x3F)); }
        else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The null check has to come first, because building a string_view from a null pointer is
// undefined.
std::string wideToUtf8(const char16_t* text) { return text ? wideToUtf8(std::u16string_view(text)) : std::string(); }

bool fileExists(const std::string& path) { return std::filesystem::is_regular_file(path); }

namespace {
std::mutex configMutex;
// Indexed directly by ConfigKey. An entry holds its text and its number separately, so setting one
// leaves the other as it was.
std::array<ParamEntry, configKeyCount> table;
}  // namespace

// Returns a copy made under the lock, so the caller may keep using it while another thread sets
// the same key.
std::string getString(ConfigKey key) {
    std::lock_guard lock(configMutex);
    return table[key].text;
}
void setString(ConfigKey key, const std::string& text) {
    std::lock_guard lock(configMutex);
    table[key].text = text;
}
int32_t getInt(ConfigKey key) {
    std::lock_guard lock(configMutex);
    return table[key].intValue;
}
void setInt(ConfigKey key, int32_t value) {
    std::lock_guard lock(configMutex);
    table[key].intValue = value;
}

bool initConfigLock() { return true; }
void destroyConfigLock() {}
