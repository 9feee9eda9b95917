// Game files and the location table: both variants in both encodings, the byte-order-mark
// case, the character shift of 8-bit and 16-bit files, every validation failure (error 105
// with nothing changed), the checksum, lookups by name, INCLIB / FREELIB bookkeeping and
// OPENQST, and hostile files that must end in an error, never in a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "gamefile.h"
#include "state.h"
#include "test_support.h"
#include "zlt.h"

namespace fs = std::filesystem;
using zlt::eng;
using zlt::Text;

namespace {

using zlttest::readFile;

const std::string kFixtures = TEST_BINARY_DIR "/fixtures/";

// ---- Building files by hand, straight from the format description ------------------------

// One file line: its text and whether it is stored shifted.
struct Line {
    Text text;
    bool shifted = true;
};

std::string wideFile(const std::vector<Line>& lines) {
    std::string out;
    auto put = [&](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) put(u'\r'), put(u'\n');
        for (char16_t c : lines[i].text) put(lines[i].shifted ? (c == 9 ? char16_t(0xFFF7) : char16_t(c - 9)) : c);
    }
    return out;
}

// 8-bit lines given as bytes before the shift (ASCII or Windows-1251 bytes).
std::string byteFile(const std::vector<std::pair<std::string, bool>>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        for (char c : lines[i].first) {
            const auto b = static_cast<unsigned char>(c);
            out.push_back(static_cast<char>(!lines[i].second ? b : (b == 9 ? 247 : (b - 9) & 0xFF)));
        }
    }
    return out;
}

std::vector<Line> newHeader(const Text& count) {
    return {{u"ZLTGAME", false}, {u"made by hand", false}, {u"", false}, {count, true}};
}

// A valid new-format game: A (one action) and B (no action); its last block ends exactly
// at its last line.
std::vector<Line> twoLocations() {
    std::vector<Line> l = newHeader(u"2");
    for (const char16_t* t : {u"A", u"Описание A", u"*pl 1\r\n*pl 2", u"1", u"pic.png", u"Act", u"goto 'B'",
                              u"B", u"", u"", u"0"})
        l.push_back({t, true});
    return l;
}

std::string withPadding(std::string bytes) {
    bytes.append(3, '\0');
    return bytes;
}

void parse(const std::string& fileBytes, const Text& path = u"dir/game.zlt", bool include = false) {
    zlt::parseGameData(withPadding(fileBytes), path, include);
}

std::vector<std::string> locationNames() {
    std::vector<std::string> names;
    for (const zlt::Location& l : eng.locations) names.push_back(zlt::toUtf8(l.name));
    return names;
}

class GameFileTest : public ::testing::Test {
protected:
    void SetUp() override { zlt::initEngine(); }
    void TearDown() override { zlt::shutdownEngine(); }

    // Everything a failed load must leave as it was.
    struct Snapshot {
        std::vector<std::string> names;
        zlt::OptText path;
        Text directory;
        int32_t checksum, current, included;
        size_t indexSize, files;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        return {locationNames(), eng.loadedGamePath, eng.gameDirectory, eng.gameChecksum, eng.currentLocation,
                eng.includedLocationCount, eng.locationIndex.size(), eng.includedFiles.size()};
    }
};

// ---- Reading --------------------------------------------------------------------------------

TEST_F(GameFileTest, NewFormatByHand) {
    const std::string bytes = wideFile(twoLocations());
    parse(bytes);
    ASSERT_EQ(eng.errorCode, 0);
    ASSERT_EQ(eng.locations.size(), 2u);
    const zlt::Location& a = eng.locations[0];
    EXPECT_EQ(a.name, u"A");
    EXPECT_EQ(a.description, u"Описание A");
    EXPECT_EQ(zlt::preparedCode(a.code)->count(), 2);  // the CR LF inside the code line reappears when decoded
    ASSERT_EQ(a.actions.size(), 1u);
    EXPECT_EQ(a.actions[0].picture, Text(u"pic.png"));
    EXPECT_EQ(a.actions[0].description, Text(u"Act"));
    EXPECT_EQ(zlt::preparedCode(a.actions[0].code)->count(), 1);
    const zlt::Location& b = eng.locations[1];
    EXPECT_TRUE(b.actions.empty());
    EXPECT_EQ(zlt::preparedCode(b.code)->count(), 1);  // an empty code is one empty line

    EXPECT_EQ(eng.loadedGamePath, Text(u"dir/game.zlt"));
    EXPECT_EQ(eng.gameDirectory, u"dir/");
    EXPECT_EQ(eng.gameChecksum, zlt::gameChecksumOf(withPadding(bytes)));
    EXPECT_EQ(eng.currentLocation, -1);
}

TEST_F(GameFileTest, EmptyPictureIsKeptAndDirectoryNeedsASlash) {
    std::vector<Line> l = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"1", u"", u"Act", u""}) l.push_back({t, true});
    parse(wideFile(l), u"C:\\games\\game.zlt");
    ASSERT_EQ(eng.errorCode, 0);
    ASSERT_EQ(eng.locations[0].actions.size(), 1u);
    EXPECT_EQ(eng.locations[0].actions[0].picture, Text());  // present and empty
    EXPECT_EQ(eng.gameDirectory, u"");  // a backslash does not separate folders here
}

TEST_F(GameFileTest, OldFormatByHand) {
    std::vector<std::pair<std::string, bool>> l = {{"1", false}};
    for (int i = 1; i < 30; ++i) l.push_back({"ignored", false});
    l.push_back({"Room", true});
    l.push_back({"A room", true});
    l.push_back({"*pl 1", true});
    l.push_back({"Look", true});
    l.push_back({"*pl 2", true});
    for (int i = 1; i < 20; ++i) l.push_back({"", true}), l.push_back({"", true});
    parse(byteFile(l));
    ASSERT_EQ(eng.errorCode, 0);
    ASSERT_EQ(eng.locations.size(), 1u);
    const zlt::Location& r = eng.locations[0];
    EXPECT_EQ(r.name, u"Room");
    ASSERT_EQ(r.actions.size(), 20u);  // always 20 slots; an empty description ends the list
    EXPECT_EQ(r.actions[0].description, Text(u"Look"));
    EXPECT_FALSE(r.actions[0].picture.has_value());
    EXPECT_EQ(r.actions[1].description, Text());
}

TEST_F(GameFileTest, EightBitShift) {
    // After the shift: 0xC0 is U+0410, 0x41 is "A", 0x98 reads as a space, and the byte
    // 256 - 9 reads as the character 9 (tab).
    const std::string name = {char(0xC0 - 9), char(0x41 - 9), char(0x98 - 9), char(0xF7), char(0xFF - 9)};
    // Lines: the header, the count, then the name (raw bytes), empty description and code,
    // and an action count of 0.
    const std::string file = byteFile({{"ZLTGAME", false}, {"", false}, {"", false}, {"1", true}}) + "\r\n" +
                             name + "\r\n\r\n\r\n" + byteFile({{"0", true}});
    parse(file);
    ASSERT_EQ(eng.errorCode, 0);
    EXPECT_EQ(eng.locations[0].name, Text(u"\u0410A \t\u044F"));

    EXPECT_EQ(zlt::cp1251ToChar(0x98), u' ');
    EXPECT_EQ(zlt::cp1251ToChar(0xA8), u'\u0401');
    uint8_t b = 0;
    EXPECT_TRUE(zlt::charToCp1251(u'\u0451', b));
    EXPECT_EQ(b, 0xB8);
    EXPECT_FALSE(zlt::charToCp1251(u'\u00DF', b));
}

TEST_F(GameFileTest, WideShiftAndTheByteOrderMark) {
    // The character 9 and the zero unit share a stored form; both read back as 9.
    EXPECT_EQ(zlt::shiftEncode(Text(u"\tA\0", 3)), Text(u"\uFFF7\u0038\uFFF7"));
    EXPECT_EQ(zlt::shiftDecode(Text(u"\uFFF7\u0038\0", 3)), Text(u"\tA\t"));
    const Text all = [] {
        Text t;
        for (char32_t c = 1; c < 0x10000; ++c) t.push_back(static_cast<char16_t>(c));
        return t;
    }();
    EXPECT_EQ(zlt::shiftDecode(zlt::shiftEncode(all)), all);

    const std::string bytes = wideFile(twoLocations());
    parse("\xFF\xFE" + bytes);  // with a byte-order mark the file reads as 8-bit text
    EXPECT_EQ(eng.errorCode, zlt::ERR_CANT_LOAD_FILE);
    zlt::resetError();
    parse(bytes);
    EXPECT_EQ(eng.errorCode, 0);
}

TEST_F(GameFileTest, OddLengthWideFile) {
    // The last byte of an odd-length UTF-16 file pairs with a zero byte of the padding.
    std::vector<Line> l = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"0"}) l.push_back({t, true});
    std::string bytes = wideFile(l);
    bytes += std::string("\r\0\n\0x", 5);
    parse(bytes);
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_EQ(eng.locations.size(), 1u);
}

TEST_F(GameFileTest, FixturesInBothFormatsAndEncodings) {
    for (const char* name : {"castle_utf16.zlt", "castle_cp1251.zlt", "castle_old.zlt", "castle_old_cp1251.zlt"}) {
        SCOPED_TRACE(name);
        zlt::initEngine();
        const std::string bytes = readFile(kFixtures + name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[1] == '\0', std::string(name).find("cp1251") == std::string::npos);
        zlt::loadGameFile(zlt::fromUtf8(kFixtures + name), false);
        ASSERT_EQ(eng.errorCode, 0);
        ASSERT_EQ(locationNames(), (std::vector<std::string>{"Start", "Hall", " Tower"}));
        const zlt::Location& start = eng.locations[0];
        EXPECT_EQ(start.description, u"Вы стоите у ворот замка.\r\nВорота закрыты.");
        EXPECT_EQ(zlt::preparedCode(start.code)->count(), 2);
        const bool old = std::string(name).find("old") != std::string::npos;
        ASSERT_EQ(start.actions.size(), old ? 20u : 2u);
        EXPECT_EQ(start.actions[0].description, Text(u"Войти в ворота"));
        EXPECT_EQ(start.actions[1].description, Text(u"Осмотреться"));
        EXPECT_EQ(start.actions[0].picture.has_value(), !old);
        EXPECT_EQ(zlt::preparedCode(start.actions[1].code)->count(), 2);
        EXPECT_EQ(zlt::gameChecksumOf(withPadding(bytes)), eng.gameChecksum);
        EXPECT_EQ(zlt::findLocation(u"hall"), 1);
    }
}

// ---- Validation -------------------------------------------------------------------------------

TEST_F(GameFileTest, EveryValidationFailureIs105AndChangesNothing) {
    std::vector<Line> tooFew = {{u"ZLTGAME", false}, {u"", false}, {u""}};
    std::vector<Line> zero = newHeader(u"0");
    std::vector<Line> negative = newHeader(u"-1");
    std::vector<Line> notANumber = newHeader(u"two");
    std::vector<Line> manyActions = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"51"}) manyActions.push_back({t});
    for (int i = 0; i < 51 * 3; ++i) manyActions.push_back({u"x"});
    std::vector<Line> negativeActions = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"-1"}) negativeActions.push_back({t});
    std::vector<Line> pastTheEnd = twoLocations();
    pastTheEnd[3].text = Text(u"3");
    std::vector<Line> oneLineShort = twoLocations();
    oneLineShort.pop_back();
    std::vector<Line> actionsPastTheEnd = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"2", u"p", u"d", u"c"}) actionsPastTheEnd.push_back({t});

    std::vector<Line> oldTooFew = {{u"1", false}};
    for (int i = 1; i < 29; ++i) oldTooFew.push_back({u"", false});
    std::vector<Line> oldShort = oldTooFew;
    oldShort.push_back({u"", false});
    for (int i = 0; i < 42; ++i) oldShort.push_back({u""});  // one line short of the 43 a block needs

    const std::pair<const char*, std::string> cases[] = {
        {"fewer than 4 lines", wideFile(tooFew)},
        {"no location", wideFile(zero)},
        {"negative count", wideFile(negative)},
        {"count not a number", wideFile(notANumber)},
        {"51 actions", wideFile(manyActions)},
        {"negative action count", wideFile(negativeActions)},
        {"blocks past the end", wideFile(pastTheEnd)},
        {"last block one line short", wideFile(oneLineShort)},
        {"actions past the end", wideFile(actionsPastTheEnd)},
        {"old format, fewer than 30 lines", wideFile(oldTooFew)},
        {"old format, block past the end", wideFile(oldShort)},
        {"empty file", ""},
        {"one byte", "Z"},
    };
    parse(wideFile(twoLocations()), u"first/game.zlt");
    ASSERT_EQ(eng.errorCode, 0);
    eng.currentLocation = 1;
    const Snapshot before = snapshot();
    for (const auto& [what, bytes] : cases) {
        zlt::resetError();
        parse(bytes, u"second/game.zlt");
        EXPECT_EQ(eng.errorCode, zlt::ERR_CANT_LOAD_FILE) << what;
        EXPECT_TRUE(snapshot() == before) << what;
        zlt::resetError();
        parse(bytes, u"second/game.zlt", true);
        EXPECT_EQ(eng.errorCode, zlt::ERR_CANT_LOAD_FILE) << what << " (included)";
        EXPECT_TRUE(snapshot() == before) << what << " (included)";
    }
}

TEST_F(GameFileTest, MissingFileIs104AndChangesNothing) {
    parse(wideFile(twoLocations()));
    const Snapshot before = snapshot();
    zlt::loadGameFile(u"/nonexistent/folder/game.zlt", false);
    EXPECT_EQ(eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(snapshot() == before);
    zlt::resetError();
    zlt::loadGameFile(zlt::fromUtf8(kFixtures), false);  // a folder cannot be read as a file
    EXPECT_EQ(eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(GameFileTest, WrappedCountsAndIgnoredTrailingLines) {
    std::vector<Line> l = newHeader(u"4294967297");  // wraps around to 1
    for (const char16_t* t : {u"A", u"", u"", u"0", u"anything", u"after", u"the", u"blocks"}) l.push_back({t});
    parse(wideFile(l));
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_EQ(eng.locations.size(), 1u);
}

TEST_F(GameFileTest, Checksum) {
    // Expected values from a separate re-implementation of the checksum, run once by hand.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::pair<std::string, int32_t> cases[] = {
        {std::string(), 0},
        {std::string(1, '\0'), 1831565813},  // the table's 0 entry, then the constant
        {std::string(1, '\x01'), 439109987},
        {std::string("ZLTGAME\0\0\0", 10), 1124507944},
        {all, -217283998},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(zlt::gameChecksumOf(bytes), expected) << bytes.size();
}

// The checksum one byte at a time, as it is defined.
int32_t checksumByteByByte(const std::string& bytes) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t c = 0;
    for (const char b : bytes) {
        const uint32_t shifted = (c >> 8) | ((c & 0x80000000u) ? 0xFF000000u : 0u);
        c = shifted ^ table[(c ^ static_cast<unsigned char>(b)) & 0xFFu] ^ zlt::CHECKSUM_MIX;
    }
    return static_cast<int32_t>(c);
}

// Files of whole chunks and more are checksummed a chunk at a time, with tables or with the
// processor's vector instructions, and smaller runs in four chains or, below 16 KiB, in
// one: all give the byte-wise value.
TEST_F(GameFileTest, ChecksumOfChunksEitherWay) {
    std::mt19937 random(7);
    std::vector<std::string> inputs;
    for (const size_t size : {zlt::SCAN_CHUNK_BYTES, 3 * zlt::SCAN_CHUNK_BYTES + 77, zlt::SCAN_CHUNK_BYTES - 1,
                              size_t{100}, size_t{16383}, size_t{16384}, size_t{16401}}) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        inputs.push_back(bytes);
    }
    inputs.push_back(std::string(2 * zlt::SCAN_CHUNK_BYTES, '\0'));
    inputs.push_back(std::string(zlt::SCAN_CHUNK_BYTES, '\xFF'));
    std::string sparse(zlt::SCAN_CHUNK_BYTES, '\0');  // single bits at the ends of the chunk and of its blocks
    for (const size_t at : {size_t{0}, size_t{127}, size_t{128}, zlt::SCAN_CHUNK_BYTES - 1}) sparse[at] = '\x80';
    sparse[1] = '\x01';
    inputs.push_back(sparse);
    for (const zlt::ChecksumKernel kernel : {zlt::ChecksumKernel::Tables, zlt::ChecksumKernel::Vector}) {
        if (!zlt::useChecksumKernel(kernel)) {
            EXPECT_EQ(kernel, zlt::ChecksumKernel::Vector);  // tables are always there
            continue;
        }
        for (const std::string& bytes : inputs)
            EXPECT_EQ(zlt::gameChecksumOf(bytes), checksumByteByByte(bytes))
                << bytes.size() << (kernel == zlt::ChecksumKernel::Vector ? " vector" : " tables");
    }
    zlt::useChecksumKernel(zlt::ChecksumKernel::Vector) || zlt::useChecksumKernel(zlt::ChecksumKernel::Tables);
}

// ---- Lookup -------------------------------------------------------------------------------------

TEST_F(GameFileTest, FindLocationTrimsAndIgnoresCase) {
    std::vector<Line> l = newHeader(u"5");
    for (const char16_t* name : {u"Start", u" Spaced", u"Ёлка", u"zeta", u"Alpha"})
        for (const char16_t* t : {name, u"", u"", u"0"}) l.push_back({t});
    parse(wideFile(l));
    ASSERT_EQ(eng.errorCode, 0);
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u" start ", 0}, {u"\tSTART", 0}, {u"Spaced", -1}, {u" Spaced", -1}, {u"ЁЛКА", 2}, {u"ёлка", 2},
        {u"ZETA", 3},    {u"alpha", 4},   {u"", -1},       {u"nowhere", -1}, {u"Star", -1}, {u"Startx", -1},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(zlt::findLocation(name), expected) << zlt::toUtf8(name);
    for (size_t i = 1; i < eng.locationIndex.size(); ++i)
        EXPECT_LE(zlt::compareTexts(eng.locationIndex[i - 1].upperName, eng.locationIndex[i].upperName), 0);
}

TEST_F(GameFileTest, ResizeLocations) {
    parse(wideFile(twoLocations()));
    zlt::resizeLocations(2, 4);
    ASSERT_EQ(eng.locations.size(), 4u);
    EXPECT_TRUE(eng.locations[3].actions.empty());
    EXPECT_EQ(eng.locationIndex.size(), 2u);
    zlt::resizeLocations(1, 1);
    EXPECT_EQ(locationNames(), std::vector<std::string>{"A"});
    ASSERT_EQ(eng.locationIndex.size(), 1u);
    EXPECT_EQ(zlt::findLocation(u"b"), -1);
    zlt::resizeLocations(0, 0);
    EXPECT_TRUE(eng.locations.empty());
    EXPECT_TRUE(eng.locationIndex.empty());
}

// ---- Included files --------------------------------------------------------------------------

TEST_F(GameFileTest, IncludeAndFreeBookkeeping) {
    zlt::loadGameFile(zlt::fromUtf8(kFixtures + "castle_utf16.zlt"), false);
    ASSERT_EQ(eng.errorCode, 0);
    const int32_t checksum = eng.gameChecksum;

    zlt::includeGameFile(u" \t ");  // blank: nothing happens
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_TRUE(eng.includedFiles.empty());

    zlt::includeGameFile(u"library.zlt");
    ASSERT_EQ(eng.errorCode, 0);
    EXPECT_EQ(locationNames(), (std::vector<std::string>{"Start", "Hall", " Tower", "Library"}));  // START skipped
    EXPECT_EQ(eng.includedLocationCount, 1);
    EXPECT_EQ(eng.includedFiles, std::vector<Text>{u"library.zlt"});
    EXPECT_EQ(zlt::findLocation(u"LIBRARY"), 3);
    EXPECT_EQ(zlt::findLocation(u"start"), 0);
    EXPECT_EQ(eng.locations[3].actions.at(0).picture, Text(u"images/book.png"));
    EXPECT_EQ(eng.gameChecksum, checksum);  // including leaves the game's identity alone
    EXPECT_EQ(eng.loadedGamePath, zlt::fromUtf8(kFixtures + "castle_utf16.zlt"));

    zlt::includeGameFile(u"dupes.zlt");  // adds nothing, so it is not recorded
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_EQ(eng.includedFiles.size(), 1u);
    EXPECT_EQ(eng.locations.size(), 4u);

    zlt::includeGameFile(u"missing.zlt");
    EXPECT_EQ(eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(eng.includedFiles.size(), 1u);
    zlt::resetError();

    // After a saved state is read, the recorded files are loaded again.
    zlt::resizeLocations(3, 3);
    eng.includedLocationCount = 0;
    zlt::rebuildLocationIndex();
    zlt::reloadIncludedFiles();
    EXPECT_EQ(eng.errorCode, 0);
    EXPECT_EQ(zlt::findLocation(u"library"), 3);
    EXPECT_EQ(eng.includedFiles.size(), 1u);

    eng.currentLocation = 3;  // standing in the included location
    zlt::freeIncludedFiles();
    EXPECT_EQ(locationNames(), (std::vector<std::string>{"Start", "Hall", " Tower"}));
    EXPECT_EQ(eng.includedLocationCount, 0);
    EXPECT_TRUE(eng.includedFiles.empty());
    EXPECT_EQ(zlt::findLocation(u"library"), -1);
    EXPECT_EQ(eng.currentLocation, -1);

    zlt::includeGameFile(u"library.zlt");
    eng.currentLocation = 1;
    zlt::freeIncludedFiles();
    EXPECT_EQ(eng.currentLocation, 1);
}

TEST_F(GameFileTest, IncludeLimitAndNewLoadDropsIncludes) {
    zlt::loadGameFile(zlt::fromUtf8(kFixtures + "castle_utf16.zlt"), false);
    for (int i = 0; i < zlt::MAX_INCLUDED_FILES; ++i) eng.includedFiles.push_back(u"x");
    zlt::includeGameFile(u"library.zlt");
    EXPECT_EQ(eng.errorCode, zlt::ERR_CANT_ADD_FILE);
    EXPECT_EQ(eng.locations.size(), 3u);
    zlt::resetError();
    eng.includedFiles.clear();

    zlt::includeGameFile(u"library.zlt");
    ASSERT_EQ(eng.locations.size(), 4u);
    eng.currentLocation = 2;
    zlt::loadGameFile(zlt::fromUtf8(kFixtures + "castle_cp1251.zlt"), false);
    ASSERT_EQ(eng.errorCode, 0);
    EXPECT_EQ(eng.locations.size(), 3u);
    EXPECT_EQ(eng.includedLocationCount, 0);
    EXPECT_TRUE(eng.includedFiles.empty());
    EXPECT_EQ(eng.currentLocation, -1);
    EXPECT_EQ(zlt::findLocation(u"library"), -1);

    zlt::includeGameFile(u"library.zlt");
    zlt::clearWorld();  // a new game drops the included locations too
    EXPECT_EQ(eng.locations.size(), 3u);
    EXPECT_EQ(zlt::findLocation(u"library"), -1);
}

TEST_F(GameFileTest, StatementsIncLibAndOpenQst) {
    ASSERT_TRUE(ZLTLoadGameWorld(zlt::fromUtf8(kFixtures + "castle_utf16.zlt")));
    ASSERT_TRUE(ZLTRestartGame());
    ASSERT_TRUE(ZLTExecString(u"INCLIB 'library.zlt'"));
    EXPECT_EQ(zlt::findLocation(u"library"), 3);
    ASSERT_TRUE(ZLTExecString(u"FREELIB"));
    EXPECT_EQ(zlt::findLocation(u"library"), -1);

    ASSERT_TRUE(ZLTExecString(u"OPENQST '   '"));  // blank: nothing happens
    EXPECT_EQ(eng.locations.size(), 3u);
    ASSERT_TRUE(ZLTExecString(u"OPENQST 'library.zlt'"));
    EXPECT_EQ(locationNames(), (std::vector<std::string>{"Library", "START"}));
    EXPECT_EQ(eng.currentLocation, 0);
    EXPECT_EQ(eng.loadedGamePath, zlt::fromUtf8(kFixtures + "library.zlt"));

    EXPECT_FALSE(ZLTExecString(u"OPENQST 'missing.zlt'"));
    EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(locationNames(), (std::vector<std::string>{"Library", "START"}));
}

// ---- Hostile files -------------------------------------------------------------------------------

// Any outcome but success or 105 (or a crash) is a fault. Returns whether the file loaded
// as a game (rather than being included).
bool expectLoadsOr105(const std::string& bytes, const std::string& what) {
    eng.locations.clear();
    eng.locationIndex.clear();
    eng.includedLocationCount = 0;
    zlt::resetError();
    zlt::parseGameData(withPadding(bytes), u"x.zlt", false);
    EXPECT_TRUE(eng.errorCode == 0 || eng.errorCode == zlt::ERR_CANT_LOAD_FILE) << what << ": " << eng.errorCode;
    const bool loaded = eng.errorCode == 0;
    zlt::resetError();
    zlt::parseGameData(bytes, u"x.zlt", true);  // included, and even without the padding
    EXPECT_TRUE(eng.errorCode == 0 || eng.errorCode == zlt::ERR_CANT_LOAD_FILE) << what << ": " << eng.errorCode;
    return loaded;
}

TEST_F(GameFileTest, TruncatedAtEveryByte) {
    for (const char* name : {"castle_utf16.zlt", "castle_old_cp1251.zlt"}) {
        const std::string full = readFile(kFixtures + name);
        ASSERT_FALSE(full.empty());
        size_t loaded = 0;
        for (size_t n = 0; n <= full.size(); ++n)
            loaded += expectLoadsOr105(full.substr(0, n), std::string(name) + " cut at " + std::to_string(n));
        // Only cuts near the end, in the last empty lines, leave a loadable game.
        EXPECT_GE(loaded, 1u) << name;
        EXPECT_LE(loaded, 12u) << name;
        EXPECT_FALSE(expectLoadsOr105(full.substr(0, full.size() / 2), name));
    }
}

TEST_F(GameFileTest, RandomGarbageAndHugeCounts) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(rng() % 300, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? "\r\n0\x09"[rng() % 4] : rng());
        if (round % 2 && bytes.size() > 1) bytes[1] = '\0';
        if (round % 3 == 0) bytes = std::string(round % 5 ? "ZLTGAME\r\n" : "3\r\n") + bytes;
        expectLoadsOr105(bytes, "random round " + std::to_string(round));
    }
    // A location count far beyond the file, and a last block that claims 50 actions.
    std::vector<Line> huge = newHeader(u"2147483647");
    for (const char16_t* t : {u"A", u"", u"", u"0"}) huge.push_back({t});
    EXPECT_FALSE(expectLoadsOr105(wideFile(huge), "huge count"));
    std::vector<Line> claims = newHeader(u"1");
    for (const char16_t* t : {u"A", u"", u"", u"50", u"p", u"d"}) claims.push_back({t});
    EXPECT_FALSE(expectLoadsOr105(wideFile(claims), "claimed actions"));
}

}  // namespace
