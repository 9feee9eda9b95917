// Game files: reading both variants and encodings, the character shift, the checksum, the
// location table with its sorted name index, and INCLIB / FREELIB / OPENQST.
//
// Invariants: locations of the main game come first, included ones after them
// (includedLocationCount at the end); locationIndex is sorted by upper-cased name and is
// rebuilt whenever the set of locations changes; a location's code is read only through
// preparedCode.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checksum.h"
#include "state.h"

namespace zlt {

constexpr int CHAR_SHIFT = 9;  // K: the per-character shift of stored texts

// Reads the whole file; false when it cannot be opened for reading.
bool readFileBytes(TextView path, std::string& out);

// A path the host gave (the game file): opened as written, else as resolveOpenPath finds it.
void loadGameFile(TextView path, bool include);
// A file name the game wrote (INCLIB, OPENQST, an included file a saved state lists): only
// a regular file inside the game's folder (confineName); anything else is error 104.
void loadNamedGameFile(TextView name, bool include);
// bytes: the file's bytes followed by three zero bytes. workers: how many threads read it;
// 0 lets the size decide (a small file is read on the calling thread alone).
void parseGameData(std::string_view bytes, TextView path, bool include, int workers = 0);

// The prepared lines of a location's or an action's code, prepared on the first call.
// Hold the result while the code runs: its location may be freed meanwhile.
CodePtr preparedCode(const StoredCode& code);

int32_t findLocation(TextView name);  // -1 when not found
void rebuildLocationIndex();
void resizeLocations(int32_t from, int32_t count);
void includeGameFile(TextView name);
void freeIncludedFiles();
void reloadIncludedFiles();

// Character shift of 16-bit texts (shared with saved states).
Text shiftEncode(TextView plain);
Text shiftDecode(TextView stored);
// The same for one code unit.
inline char16_t shiftUnit(char16_t c) {
    return c == CHAR_SHIFT ? static_cast<char16_t>(65536 - CHAR_SHIFT) : static_cast<char16_t>(c - CHAR_SHIFT);
}
inline char16_t unshiftUnit(char16_t u) {
    return u == 65536 - CHAR_SHIFT ? static_cast<char16_t>(CHAR_SHIFT) : static_cast<char16_t>(u + CHAR_SHIFT);
}

// Windows-1251: byte to character (0x98 reads as a space) and back (false when the
// character has no byte in that code page).
char16_t cp1251ToChar(uint8_t b);
bool charToCp1251(char16_t c, uint8_t& out);

// ---- Raw lines -----------------------------------------------------------------------
// A game file cut at every CR LF before anything is decoded. The loader reads from it and
// so do tools that need the stored texts themselves; it views the caller's bytes.

// An allocator that leaves new elements of a trivial type unset when a vector grows, for
// arrays whose every element is written before it is read (so that sizing a large one
// costs no pass over its memory).
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct GameFileLines {
    struct Span {
        size_t offset;  // byte offset of the line's first unit in data
        size_t units;   // length in units (bytes, or 16-bit units in a wide file)
    };
    std::string_view data;  // the file's content without the appended zero bytes
    bool wide = false;      // UTF-16 little-endian when true, Windows-1251 otherwise
    std::vector<Span, UnsetAllocator<Span>> lines;
};

// Where the location blocks are, once the lines passed validation.
struct GameLayout {
    bool newFormat = false;
    int32_t locationCount = 0;
    size_t firstBlock = 0;  // line of the first block: 4 (new variant) or 30 (old)
};

constexpr int OLD_FORMAT_ACTIONS = 20;
constexpr size_t NEW_FORMAT_HEADER_LINES = 4;
constexpr size_t OLD_FORMAT_HEADER_LINES = 30;

// bytes as parseGameData takes them (up to three trailing zero bytes are padding).
void splitGameLines(std::string_view bytes, GameFileLines& out);
// Decodes one line into out (replacing its content); shifted selects the character shift.
void decodeLine(const GameFileLines& file, size_t line, bool shifted, Text& out);
Text decodeLine(const GameFileLines& file, size_t line, bool shifted);
// The decimal number a line holds (0 when it holds none).
int32_t readNumberLine(const GameFileLines& file, size_t line, bool shifted);
// Checks the line count, the location count and every block's extent; false: not loadable.
bool validateGameLines(const GameFileLines& file, GameLayout& layout);

// Statement handlers.
int stIncLib(Variant* args, int count, Text& jumpTarget, int extra);
int stOpenQst(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
