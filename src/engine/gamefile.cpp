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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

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

// One step of the checksum is c' = A(c) ^ TABLE[b] ^ X with A(c) = sar8(c) ^ TABLE[c & 0xFF]
// (TABLE is linear: TABLE[x ^ y] = TABLE[x] ^ TABLE[y]). A is linear too, so eight steps
// come to A^8(c) ^ (the sum of A^(7-j)(TABLE[b_j]) over the eight bytes) ^ (the sum of
// A^(7-j)(X)): twelve lookups in tables of A^8 by byte of c and of A^(7-j) o TABLE by byte
// position, which the loader takes eight bytes at a time.
constexpr uint32_t checksumA(uint32_t c) {
    const uint32_t sar = (c >> 8) | ((c & 0x80000000u) ? 0xFF000000u : 0u);
    return sar ^ kCrcTable[c & 0xFFu];
}

constexpr uint32_t checksumAPower(uint32_t c, int power) {
    for (int k = 0; k < power; ++k) c = checksumA(c);
    return c;
}

struct ChecksumTables {
    std::array<std::array<uint32_t, 256>, 4> ofState{};  // A^8 of byte k of c
    std::array<std::array<uint32_t, 256>, 8> ofByte{};   // A^(7-j)(TABLE[b]) for byte j
    uint32_t mix = 0;                                   // the X terms of eight steps
};

constexpr ChecksumTables makeChecksumTables() {
    ChecksumTables t;
    for (uint32_t v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k) t.ofState[k][v] = checksumAPower(v << (8 * k), 8);
        for (int j = 0; j < 8; ++j) t.ofByte[j][v] = checksumAPower(kCrcTable[v], 7 - j);
    }
    for (int j = 0; j < 8; ++j) t.mix ^= checksumAPower(CHECKSUM_MIX, 7 - j);
    return t;
}
constexpr ChecksumTables kChecksumTables = makeChecksumTables();

// Eight checksum steps from state c over the bytes at p.
inline uint32_t checksumEight(uint32_t c, const unsigned char* p) {
    const ChecksumTables& t = kChecksumTables;
    return t.ofState[0][c & 0xFFu] ^ t.ofState[1][(c >> 8) & 0xFFu] ^ t.ofState[2][(c >> 16) & 0xFFu] ^
           t.ofState[3][c >> 24] ^ t.ofByte[0][p[0]] ^ t.ofByte[1][p[1]] ^ t.ofByte[2][p[2]] ^
           t.ofByte[3][p[3]] ^ t.ofByte[4][p[4]] ^ t.ofByte[5][p[5]] ^ t.ofByte[6][p[6]] ^
           t.ofByte[7][p[7]] ^ t.mix;
}

// A linear map of 32-bit states, as the images of the 32 single bits.
struct LinearMap {
    std::array<uint32_t, 32> column{};
    uint32_t operator()(uint32_t v) const {
        uint32_t r = 0;
        for (int i = 0; v != 0; ++i, v >>= 1)
            if (v & 1u) r ^= column[i];
        return r;
    }
    LinearMap after(const LinearMap& first) const {  // this map applied after `first`
        LinearMap m;
        for (int i = 0; i < 32; ++i) m.column[i] = (*this)(first.column[i]);
        return m;
    }
};

// A^n, by repeated squaring.
LinearMap checksumAPowerMap(size_t n) {
    LinearMap result, square;
    for (int i = 0; i < 32; ++i) {
        result.column[i] = 1u << i;
        square.column[i] = checksumA(1u << i);
    }
    for (; n != 0; n >>= 1) {
        if (n & 1u) result = square.after(result);
        square = square.after(square);
    }
    return result;
}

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

// The bytes of a large game file followed by the three zero bytes, in pages of their own,
// so that the part the loader has read can go back to the system while it reads the rest:
// a big game then never needs its file and its locations in memory in full at once.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
        if (data_ != nullptr) ::munmap(data_, mapped_);
    }

    // Reads a regular file of at least kLarge bytes; false (nothing held) for anything else,
    // which the caller then reads as usual.
    bool read(const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = readFrom(fd);
        ::close(fd);
        if (!ok && data_ != nullptr) {
            ::munmap(data_, mapped_);
            data_ = nullptr;
        }
        return ok;
    }

    std::string_view bytes() const { return {data_, size_ + 3}; }

    // The bytes before `offset` will not be read again.
    void releaseBefore(size_t offset) {
        static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t end = offset / page * page;
        if (end < released_ + kReleaseStep) return;
        ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }

private:
    static constexpr size_t kLarge = size_t{1} << 20;
    static constexpr size_t kReleaseStep = size_t{1} << 20;

    bool readFrom(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kLarge) ||
            st.st_size >= (off_t{1} << 30))
            return false;
        const size_t expected = static_cast<size_t>(st.st_size);
        mapped_ = expected + 3;
        void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<char*>(p);  // zero-filled: the three zero bytes are there already
        while (size_ < expected) {
            const ssize_t n = ::read(fd, data_ + size_, expected - size_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;  // the file shrank meanwhile: what was read is the file
            size_ += static_cast<size_t>(n);
        }
        char more = 0;
        return ::read(fd, &more, 1) == 0;  // a file that grew meanwhile is read as usual
    }

    char* data_ = nullptr;
    size_t mapped_ = 0;
    size_t size_ = 0;
    size_t released_ = 0;
};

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

// The steps over a run of bytes from a state c come to A^len(c) ^ (the same run from state
// 0), so the bytes are cut into four parts whose runs from 0 are computed side by side (four
// independent chains keep the processor busy) and then joined: state = A^len(state) ^ run.
int32_t gameChecksumOf(std::string_view bytes) {
    constexpr size_t kParts = 4;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    const size_t part = n / (8 * kParts) * 8;  // bytes in each part, a multiple of eight
    uint32_t c = 0;
    if (part > 0) {
        uint32_t run[kParts] = {};
        for (size_t i = 0; i < part; i += 8)
            for (size_t k = 0; k < kParts; ++k) run[k] = checksumEight(run[k], p + k * part + i);
        const LinearMap over = checksumAPowerMap(part);
        c = run[0];
        for (size_t k = 1; k < kParts; ++k) c = over(c) ^ run[k];
        p += kParts * part;
        n -= kParts * part;
    }
    for (; n >= 8; p += 8, n -= 8) c = checksumEight(c, p);
    for (const char ch : std::string_view(reinterpret_cast<const char*>(p), n)) {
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

    // A line ends at every LF unit that follows a CR unit. LFs are looked for eight bytes at a
    // time: a zero lane in the bytes XOR the LF pattern marks a candidate.
    const auto* p = reinterpret_cast<const unsigned char*>(out.data.data());
    const size_t width = out.wide ? 2 : 1;
    const size_t units = n / width;
    auto unitAt = [&](size_t i) { return out.wide ? wideUnit(p + 2 * i) : char16_t{p[i]}; };
    const uint64_t pattern = out.wide ? 0x000A000A000A000Aull : 0x0A0A0A0A0A0A0A0Aull;
    const uint64_t ones = out.wide ? 0x0001000100010001ull : 0x0101010101010101ull;
    const uint64_t highs = out.wide ? 0x8000800080008000ull : 0x8080808080808080ull;
    const size_t perWord = 8 / width;
    size_t start = 0;
    auto lineFeedAt = [&](size_t i) {
        if (i > start && unitAt(i - 1) == 0x0D) {
            out.lines.push_back({width * start, i - 1 - start});
            start = i + 1;
        }
    };
    size_t i = 0;
    for (; i + perWord <= units; i += perWord) {
        uint64_t w;
        std::memcpy(&w, p + width * i, 8);
        const uint64_t x = w ^ pattern;
        if (((x - ones) & ~x & highs) == 0) continue;
        for (size_t k = i; k < i + perWord; ++k)
            if (unitAt(k) == 0x0A) lineFeedAt(k);
    }
    for (; i < units; ++i)
        if (unitAt(i) == 0x0A) lineFeedAt(i);
    out.lines.push_back({width * start, units - start});
}

void decodeLine(const GameFileLines& f, size_t line, bool shifted, Text& out) {
    const GameFileLines::Span s = f.lines[line];
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data()) + s.offset;
    out.resize(s.units);
    if (f.wide) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data(), p, 2 * s.units);  // the units as they are stored
            if (shifted)
                for (char16_t& c : out) c = unshiftUnit(c);
        } else if (shifted) {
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

namespace {

// parseGameData; with `source`, the bytes are its bytes, and what has been read of them is
// given back as the blocks are read.
void parseGameBytes(std::string_view bytes, TextView path, bool include, FileBytes* source) {
    // The checksum needs every byte but nothing of the rest, so a helper thread computes it
    // while the file is parsed here (it only reads the bytes; they outlive it).
    int32_t checksum = 0;
    std::atomic<bool> checksumDone = include;
    std::jthread checksumWorker;
    if (!include) {
        try {
            checksumWorker = std::jthread([bytes, &checksum, &checksumDone] {
                checksum = gameChecksumOf(bytes);
                checksumDone.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            checksum = gameChecksumOf(bytes);  // no thread to be had: compute it here
            checksumDone = true;
        }
    }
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
        if (source && q < file.lines.size() && checksumDone.load(std::memory_order_acquire))
            source->releaseBefore(file.lines[q].offset);
    }

    eng.locations.resize(static_cast<size_t>(first + stored));
    if (stored > 0) rebuildLocationIndex();
    if (include) {
        eng.includedLocationCount += stored;
        return;
    }
    if (checksumWorker.joinable()) checksumWorker.join();
    const size_t slash = pathCopy.rfind(u'/');
    eng.gameDirectory = slash == npos ? Text() : pathCopy.substr(0, slash + 1);
    eng.loadedGamePath = pathCopy;
    eng.gameChecksum = checksum;
    eng.currentLocation = -1;
}

}  // namespace

void loadGameFile(TextView path, bool include) {
    FileBytes large;
    if (large.read(toUtf8(path))) {
        parseGameBytes(large.bytes(), path, include, &large);
        return;
    }
    std::string bytes;
    if (!readFileBytes(path, bytes)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    bytes.append(3, '\0');
    parseGameBytes(bytes, path, include, nullptr);
}

void parseGameData(std::string_view bytes, TextView path, bool include) {
    parseGameBytes(bytes, path, include, nullptr);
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
