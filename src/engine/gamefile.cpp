// Game files and the location table: reading both variants in both encodings, the
// character shift, the game checksum, the sorted case-insensitive name index, and the
// changes of the table at run time (a new load, INCLIB, FREELIB, OPENQST).
//
// Invariants: a file is validated completely before anything changes, so a file that
// fails leaves the table as it was; main-game locations come first and the
// includedLocationCount included ones after them; locationIndex holds one entry per
// location, sorted by upper-cased name, and is rebuilt whenever locations are added or
// removed. Reading never goes past the bytes given, whatever they hold.
#include "gamefile.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "codeprep.h"
#include "errors.h"
#include "flow.h"

namespace zlt {

namespace {

// ---- Windows-1251 ---------------------------------------------------------------------

// Characters of the bytes 0x80 .. 0xFF; 0x98, which the code page leaves undefined, reads
// as a space.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0020, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char16_t cp1251Char(unsigned b) {
    return b < 0x80 ? static_cast<char16_t>(b) : kCp1251High[b - 0x80];
}

// Byte to character, for plain lines and for shifted lines of 8-bit files.
struct ByteTables {
    std::array<char16_t, 256> plain{};
    std::array<char16_t, 256> shifted{};
};

constexpr ByteTables makeByteTables() {
    ByteTables t;
    for (unsigned b = 0; b < 256; ++b) {
        t.plain[b] = cp1251Char(b);
        t.shifted[b] = b == 256u - CHAR_SHIFT ? static_cast<char16_t>(CHAR_SHIFT)
                                              : cp1251Char((b + CHAR_SHIFT) & 0xFFu);
    }
    return t;
}
constexpr ByteTables kByteTables = makeByteTables();

// Character to byte for the characters of 0x80 .. 0xFF (0: none). The undefined byte 0x98
// is never produced; a space is written as itself.
constexpr size_t kCp1251ReverseSize = 0x2123;  // one past the highest character, U+2122
constexpr std::array<uint8_t, kCp1251ReverseSize> makeCp1251Reverse() {
    std::array<uint8_t, kCp1251ReverseSize> t{};
    for (unsigned i = 0; i < 128; ++i)
        if (i != 0x18) t[kCp1251High[i]] = static_cast<uint8_t>(0x80 + i);
    return t;
}
constexpr std::array<uint8_t, kCp1251ReverseSize> kCp1251Reverse = makeCp1251Reverse();

// ---- Checksum -----------------------------------------------------------------------------

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u);

// ---- Lines ----------------------------------------------------------------------------------

inline char16_t wideUnit(const unsigned char* p) {
    return static_cast<char16_t>(p[0] | (p[1] << 8));
}

bool lineIs(const GameFileLines& f, size_t line, std::string_view ascii) {
    const GameFileLines::Span s = f.lines[line];
    if (s.units != ascii.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data()) + s.offset;
    for (size_t i = 0; i < s.units; ++i) {
        const char16_t c = f.wide ? wideUnit(p + 2 * i) : kByteTables.plain[p[i]];
        if (c != static_cast<unsigned char>(ascii[i])) return false;
    }
    return true;
}

// ---- Location table internals ---------------------------------------------------------------

int32_t locationCount() { return static_cast<int32_t>(eng.locations.size()); }

// Removes the included files' names and locations, keeping the main game's.
void dropIncludedFiles() {
    eng.includedFiles.clear();
    if (eng.includedLocationCount > 0) {
        const int32_t keep = std::max(0, locationCount() - eng.includedLocationCount);
        resizeLocations(keep, keep);
        rebuildLocationIndex();
    }
    eng.includedLocationCount = 0;
}

Text argText(const Variant& v) { return v.isString ? v.text : numberToText(v.number); }

// Reads one location block starting at line q into loc. Empty code texts share one
// prepared code, which is immutable.
void readLocationBlock(const GameFileLines& f, const GameLayout& layout, size_t q, Location& loc,
                       Text& buffer, CodePtr& emptyCode) {
    auto prepared = [&](size_t line) {
        decodeLine(f, line, true, buffer);
        if (!buffer.empty()) return prepareCode(buffer);
        if (!emptyCode) emptyCode = prepareCode(TextView());
        return emptyCode;
    };
    decodeLine(f, q + 1, true, loc.description);
    loc.code = prepared(q + 2);
    if (layout.newFormat) {
        const int32_t m = readNumberLine(f, q + 3, true);
        loc.actions.resize(static_cast<size_t>(m));
        size_t a = q + 4;
        for (LocationAction& act : loc.actions) {
            act.picture.emplace();
            decodeLine(f, a, true, *act.picture);
            act.description.emplace();
            decodeLine(f, a + 1, true, *act.description);
            act.code = prepared(a + 2);
            a += 3;
        }
    } else {
        loc.actions.resize(OLD_FORMAT_ACTIONS);
        size_t a = q + 3;
        for (LocationAction& act : loc.actions) {
            act.description.emplace();
            decodeLine(f, a, true, *act.description);
            act.code = prepared(a + 1);
            a += 2;
        }
    }
}

size_t blockLineCount(const GameFileLines& f, const GameLayout& layout, size_t q) {
    if (!layout.newFormat) return 3 + 2 * OLD_FORMAT_ACTIONS;
    return 4 + 3 * static_cast<size_t>(readNumberLine(f, q + 3, true));
}

}  // namespace

// ---- Encodings ------------------------------------------------------------------------------

char16_t cp1251ToChar(uint8_t b) { return kByteTables.plain[b]; }

bool charToCp1251(char16_t c, uint8_t& out) {
    if (c < 0x80) {
        out = static_cast<uint8_t>(c);
        return true;
    }
    if (c >= kCp1251Reverse.size() || kCp1251Reverse[c] == 0) return false;
    out = kCp1251Reverse[c];
    return true;
}

Text shiftEncode(TextView plain) {
    Text out(plain.size(), u'\0');
    for (size_t i = 0; i < plain.size(); ++i) out[i] = shiftUnit(plain[i]);
    return out;
}

Text shiftDecode(TextView stored) {
    Text out(stored.size(), u'\0');
    for (size_t i = 0; i < stored.size(); ++i) out[i] = unshiftUnit(stored[i]);
    return out;
}

int32_t gameChecksumOf(std::string_view bytes) {
    uint32_t c = 0;
    for (const char ch : bytes) {
        const uint32_t b = static_cast<unsigned char>(ch);
        const uint32_t sar = (c >> 8) | ((c & 0x80000000u) ? 0xFF000000u : 0u);
        c = (sar ^ kCrcTable[(c ^ b) & 0xFFu]) ^ CHECKSUM_MIX;
    }
    return static_cast<int32_t>(c);
}

// ---- Raw lines ----------------------------------------------------------------------------

void splitGameLines(std::string_view bytes, GameFileLines& out) {
    out.wide = bytes.size() > 1 && bytes[1] == '\0';
    size_t n = bytes.size();
    for (int k = 0; k < 3 && n > 0 && bytes[n - 1] == '\0'; ++k) --n;  // the appended padding
    if (out.wide && (n & 1u)) n = n < bytes.size() ? n + 1 : n - 1;    // a last odd byte pairs with a zero
    out.data = bytes.substr(0, n);
    out.lines.clear();

    const auto* p = reinterpret_cast<const unsigned char*>(out.data.data());
    if (out.wide) {
        const size_t units = n / 2;
        size_t start = 0;
        for (size_t i = 0; i + 1 < units; ++i) {
            if (p[2 * i] == 0x0D && p[2 * i + 1] == 0 && p[2 * i + 2] == 0x0A && p[2 * i + 3] == 0) {
                out.lines.push_back({2 * start, i - start});
                start = i + 2;
                ++i;
            }
        }
        out.lines.push_back({2 * start, units - start});
    } else {
        size_t start = 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (p[i] == 0x0D && p[i + 1] == 0x0A) {
                out.lines.push_back({start, i - start});
                start = i + 2;
                ++i;
            }
        }
        out.lines.push_back({start, n - start});
    }
}

void decodeLine(const GameFileLines& f, size_t line, bool shifted, Text& out) {
    const GameFileLines::Span s = f.lines[line];
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data()) + s.offset;
    out.resize(s.units);
    if (f.wide) {
        if (shifted) {
            for (size_t i = 0; i < s.units; ++i) out[i] = unshiftUnit(wideUnit(p + 2 * i));
        } else {
            for (size_t i = 0; i < s.units; ++i) out[i] = wideUnit(p + 2 * i);
        }
    } else {
        const auto& table = shifted ? kByteTables.shifted : kByteTables.plain;
        for (size_t i = 0; i < s.units; ++i) out[i] = table[p[i]];
    }
}

Text decodeLine(const GameFileLines& f, size_t line, bool shifted) {
    Text out;
    decodeLine(f, line, shifted, out);
    return out;
}

int32_t readNumberLine(const GameFileLines& f, size_t line, bool shifted) {
    Text t;
    decodeLine(f, line, shifted, t);
    const NumberResult r = textToNumber(t);
    return r.valid ? r.value : 0;
}

bool validateGameLines(const GameFileLines& f, GameLayout& layout) {
    const size_t total = f.lines.size();
    layout.newFormat = lineIs(f, 0, "ZLTGAME");
    layout.firstBlock = layout.newFormat ? NEW_FORMAT_HEADER_LINES : OLD_FORMAT_HEADER_LINES;
    if (total < layout.firstBlock) return false;
    layout.locationCount = layout.newFormat ? readNumberLine(f, 3, true) : readNumberLine(f, 0, false);
    if (layout.locationCount <= 0) return false;
    // Every block takes at least four lines, so a count larger than the file fails early.
    size_t q = layout.firstBlock;
    for (int32_t b = 0; b < layout.locationCount; ++b) {
        if (layout.newFormat) {
            if (q + 4 > total) return false;
            const int32_t m = readNumberLine(f, q + 3, true);
            if (m < 0 || m > MAX_LOCATION_ACTIONS) return false;
            q += 4 + 3 * static_cast<size_t>(m);
        } else {
            q += 3 + 2 * OLD_FORMAT_ACTIONS;
        }
        if (q > total) return false;
    }
    return true;
}

// ---- Loading --------------------------------------------------------------------------------

bool readFileBytes(TextView path, std::string& out) {
    out.clear();
    const std::string name = toUtf8(path);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // A size hint only: what is not a regular file (a folder) reports nonsense here.
        const long size = std::ftell(file);
        if (size > 0 && size < (1L << 30)) out.reserve(static_cast<size_t>(size) + 3);
        std::rewind(file);
    }
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        out.append(chunk, got);
        if (got < sizeof chunk) {
            ok = !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    if (!ok) out.clear();
    return ok;
}

void loadGameFile(TextView path, bool include) {
    std::string bytes;
    if (!readFileBytes(path, bytes)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    bytes.append(3, '\0');
    parseGameData(bytes, path, include);
}

void parseGameData(std::string_view bytes, TextView path, bool include) {
    const int32_t checksum = include ? 0 : gameChecksumOf(bytes);
    GameFileLines file;
    splitGameLines(bytes, file);
    GameLayout layout;
    if (!validateGameLines(file, layout)) {
        setError(ERR_CANT_LOAD_FILE);
        return;
    }
    const Text pathCopy(path);  // path may view engine storage that the load replaces

    int32_t first = 0;
    if (include) {
        first = locationCount();
        resizeLocations(first, first + layout.locationCount);
    } else {
        dropIncludedFiles();
        resizeLocations(0, layout.locationCount);
    }

    // While the blocks are read, findLocation sees only the locations from before.
    Text buffer;
    CodePtr emptyCode;
    int32_t stored = 0;
    size_t q = layout.firstBlock;
    for (int32_t b = 0; b < layout.locationCount; ++b) {
        const size_t lines = blockLineCount(file, layout, q);
        Text name = decodeLine(file, q, true);
        if (include && findLocation(name) >= 0) {
            q += lines;
            continue;
        }
        Location& loc = eng.locations[static_cast<size_t>(first + stored)];
        loc.name = std::move(name);
        readLocationBlock(file, layout, q, loc, buffer, emptyCode);
        ++stored;
        q += lines;
    }

    eng.locations.resize(static_cast<size_t>(first + stored));
    if (stored > 0) rebuildLocationIndex();
    if (include) {
        eng.includedLocationCount += stored;
        return;
    }
    const size_t slash = pathCopy.rfind(u'/');
    eng.gameDirectory = slash == npos ? Text() : pathCopy.substr(0, slash + 1);
    eng.loadedGamePath = pathCopy;
    eng.gameChecksum = checksum;
    eng.currentLocation = -1;
}

// ---- Location table ---------------------------------------------------------------------------

int32_t findLocation(TextView name) {
    if (eng.locations.empty() || name.empty()) return -1;
    const TextView key = trimView(name);
    size_t lo = 0, hi = eng.locationIndex.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = compareUpperTo(key, eng.locationIndex[mid].upperName);
        if (c == 0) return eng.locationIndex[mid].number;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return -1;
}

void rebuildLocationIndex() {
    auto& index = eng.locationIndex;
    index.clear();
    index.reserve(eng.locations.size());
    for (size_t i = 0; i < eng.locations.size(); ++i)
        index.push_back({upperCopy(eng.locations[i].name), static_cast<int32_t>(i)});
    std::sort(index.begin(), index.end(), [](const LocationIndexEntry& a, const LocationIndexEntry& b) {
        const int c = compareTexts(a.upperName, b.upperName);
        return c != 0 ? c < 0 : a.number < b.number;
    });
}

void resizeLocations(int32_t from, int32_t count) {
    const int32_t size = locationCount();
    from = std::clamp(from, 0, size);
    count = std::max(count, 0);
    eng.locations.erase(eng.locations.begin() + from, eng.locations.end());
    eng.locations.resize(static_cast<size_t>(count));  // new locations have no action slots
    const int32_t kept = std::min(from, count);
    std::erase_if(eng.locationIndex, [kept](const LocationIndexEntry& e) { return e.number >= kept; });
}

void includeGameFile(TextView name) {
    if (!hasContent(name)) return;
    if (eng.includedFiles.size() >= static_cast<size_t>(MAX_INCLUDED_FILES)) {
        setError(ERR_CANT_ADD_FILE);
        return;
    }
    Text fileName(name);
    const int32_t before = eng.includedLocationCount;
    loadGameFile(eng.gameDirectory + fileName, true);
    if (!failed() && eng.includedLocationCount > before) eng.includedFiles.push_back(std::move(fileName));
}

void freeIncludedFiles() {
    dropIncludedFiles();
    if (eng.currentLocation < 0 || eng.currentLocation >= locationCount()) eng.currentLocation = -1;
}

void reloadIncludedFiles() {
    for (size_t i = 0; i < eng.includedFiles.size() && !failed(); ++i) {
        const Text path = eng.gameDirectory + eng.includedFiles[i];
        loadGameFile(path, true);
    }
}

// ---- Statements ---------------------------------------------------------------------------------

int stIncLib(Variant* args, int count, Text&, int) {
    if (count > 0) includeGameFile(argText(args[0]));
    return 0;
}

int stOpenQst(Variant* args, int count, Text&, int) {
    if (count < 1) return 0;
    const Text name = argText(args[0]);
    if (!hasContent(name)) return 0;
    loadGameFile(eng.gameDirectory + name, false);
    if (!failed()) startGame(false);
    return 0;
}

}  // namespace zlt
