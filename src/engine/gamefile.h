// Game files: reading both variants and encodings, the character shift, the checksum, the
// location table with its sorted name index, and INCLIB / FREELIB / OPENQST.
//
// Invariants: locations of the main game come first, included ones after them
// (includedLocationCount at the end); locationIndex is sorted by upper-cased name and is
// rebuilt whenever the set of locations changes.
#pragma once

#include <string>
#include <string_view>

#include "state.h"

namespace zlt {

constexpr int CHAR_SHIFT = 9;                    // K: the per-character shift of stored texts
constexpr uint32_t CHECKSUM_MIX = 0x6D2B79F5u;   // X: mixed into the checksum after every byte

// Reads the whole file; false when it cannot be opened for reading.
bool readFileBytes(TextView path, std::string& out);

void loadGameFile(TextView path, bool include);
// bytes: the file's bytes followed by three zero bytes.
void parseGameData(std::string_view bytes, TextView path, bool include);
int32_t gameChecksumOf(std::string_view bytes);

int32_t findLocation(TextView name);  // -1 when not found
void rebuildLocationIndex();
void resizeLocations(int32_t from, int32_t count);
void includeGameFile(TextView name);
void freeIncludedFiles();
void reloadIncludedFiles();

// Character shift of 16-bit texts (shared with saved states).
Text shiftEncode(TextView plain);
Text shiftDecode(TextView stored);

// Windows-1251: byte to character (0x98 reads as a space) and back (false when the
// character has no byte in that code page).
char16_t cp1251ToChar(uint8_t b);
bool charToCp1251(char16_t c, uint8_t& out);

// Statement handlers.
int stIncLib(Variant* args, int count, Text& jumpTarget, int extra);
int stOpenQst(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
