// Game files and the location table: reading both variants in both encodings, the
// character shift, the game checksum, the sorted case-insensitive name index, and the
// changes of the table at run time (a new load, INCLIB, FREELIB, OPENQST).
//
// A large file is mapped (or, where it cannot be leased, read into memory in pieces side by
// side; see LargeFile) and worked on by several threads (workers.h): its chunks are
// checksummed and searched for line ends side by side; then, once the lines are cut and the
// whole file is validated on the loading thread, the location blocks are decoded side by
// side, each worker into the table slots of its own share of the blocks.
// The code texts are kept as they are and prepared when first needed (preparedCode).
//
// Invariants: a file is validated completely before anything changes, so a file that
// fails leaves the table as it was; the blocks are then read by the places and action
// counts that validation found, never by what the bytes say later. Main-game locations
// come first and the includedLocationCount included ones after them; locationIndex holds
// one entry per location, sorted by upper-cased name, and is brought up to date whenever
// locations are added or removed. Reading never goes past the bytes given, whatever they
// hold. Workers only read the bytes and the table as it was before the load, and write the
// slots handed to them; the table is resized and the index updated on the loading thread.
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
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "checksum.h"
#include "codeprep.h"
#include "errors.h"
#include "flow.h"
#include "pathresolve.h"
#include "workers.h"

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

// ---- Lines ----------------------------------------------------------------------------------

inline char16_t wideUnit(const unsigned char* p) {
    return static_cast<char16_t>(p[0] | (p[1] << 8));
}

inline char16_t unitAt(const GameFileLines& f, size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data());
    return f.wide ? wideUnit(p + 2 * i) : char16_t{p[i]};
}

inline size_t unitWidth(const GameFileLines& f) { return f.wide ? 2 : 1; }
inline size_t unitCount(const GameFileLines& f) { return f.data.size() / unitWidth(f); }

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

// Sets the encoding and the content of bytes given as parseGameData takes them: up to three
// trailing zero bytes are padding; in a wide file a last odd byte pairs with a zero. Reads
// only bytes 1 and the last three.
void takeContent(std::string_view bytes, GameFileLines& out) {
    out.wide = bytes.size() > 1 && bytes[1] == '\0';
    size_t n = bytes.size();
    for (int k = 0; k < 3 && n > 0 && bytes[n - 1] == '\0'; ++k) --n;  // the appended padding
    if (out.wide && (n & 1u)) n = n < bytes.size() ? n + 1 : n - 1;    // a last odd byte pairs with a zero
    out.data = bytes.substr(0, n);
    out.lines.clear();
}

// The number of a line of at most kShortLine units (as readNumberLine reads a shifted
// line), found while the lines are cut so that validation need not go back to the bytes
// for the action counts; kNoNumber for any other line.
constexpr size_t kShortLine = 2;
constexpr int8_t kNoNumber = INT8_MIN;

int8_t shortLineNumber(const GameFileLines& f, size_t start, size_t units) {
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data());
    char16_t text[kShortLine];
    for (size_t i = 0; i < units; ++i)
        text[i] = f.wide ? unshiftUnit(wideUnit(p + 2 * (start + i))) : kByteTables.shifted[p[start + i]];
    const NumberResult r = textToNumber(TextView(text, units));
    return static_cast<int8_t>(r.valid ? r.value : 0);  // two characters hold -9 to 99
}

// The line ends found in a run of units: the position of the LF of every CR LF pair, and
// the number of the line it ends when that line is short and begins in the run.
struct LineEnds {
    std::vector<size_t> lineFeeds;
    std::vector<int8_t> numbers;
    // An LF at the run's first unit: whether a CR comes before it is seen only once the
    // run before it has been read too.
    size_t pending = npos;
};

// Looks for the line ends among units [from, to) of a run that begins at unit runStart
// (the units from runStart on have been read). A line ends at every LF unit that follows
// a CR unit: a unit before an LF that is a CR always belongs to the same line, since the
// LF that ended the line before is no CR.
void findLineEnds(const GameFileLines& f, size_t runStart, size_t from, size_t to, LineEnds& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.data());
    const size_t width = unitWidth(f);
    const unsigned char* next = p + width * from;
    const unsigned char* end = p + width * to;
    // Where the current line begins, when it begins in the run.
    size_t lineStart = out.lineFeeds.empty() ? npos : out.lineFeeds.back() + 1;
    while (next < end) {
        const auto* hit = static_cast<const unsigned char*>(std::memchr(next, 0x0A, static_cast<size_t>(end - next)));
        if (hit == nullptr) return;
        next = hit + 1;
        const size_t at = static_cast<size_t>(hit - p);
        if (f.wide && ((at & 1u) != 0 || hit[1] != 0)) continue;  // a byte of another unit
        const size_t i = at / width;
        if (i == runStart) {
            out.pending = i;
        } else if (unitAt(f, i - 1) == 0x0D) {
            const bool isShort = lineStart != npos && i - 1 - lineStart <= kShortLine;
            out.lineFeeds.push_back(i);
            out.numbers.push_back(isShort ? shortLineNumber(f, lineStart, i - 1 - lineStart) : kNoNumber);
            lineStart = i + 1;
        }
    }
}

// Where the blocks are and how many actions each has, as validation found them (the
// loader reads the blocks by these, never by what the bytes say later).
struct BlockPlan {
    std::vector<size_t> lines;     // the first line of every block
    std::vector<uint8_t> actions;  // its action count
};

// Validation step 3: walks the location blocks; false when one has an action count outside
// 0 .. 50 or runs past the last line. With `blocks`, notes where each block is; `numbers`
// may give the numbers of short lines.
bool walkBlocks(const GameFileLines& f, const GameLayout& layout, BlockPlan* blocks,
                const std::vector<int8_t>* numbers = nullptr) {
    const size_t total = f.lines.size();
    // Every block takes at least four lines, so a count larger than the file fails early.
    size_t q = layout.firstBlock;
    for (int32_t b = 0; b < layout.locationCount; ++b) {
        int32_t m = OLD_FORMAT_ACTIONS;
        const size_t start = q;
        if (layout.newFormat) {
            if (q + 4 > total) return false;
            const int8_t known = numbers ? (*numbers)[q + 3] : kNoNumber;
            m = known != kNoNumber ? known : readNumberLine(f, q + 3, true);
            if (m < 0 || m > MAX_LOCATION_ACTIONS) return false;
            q += 4 + 3 * static_cast<size_t>(m);
        } else {
            q += 3 + 2 * OLD_FORMAT_ACTIONS;
        }
        if (q > total) return false;
        if (blocks) {
            blocks->lines.push_back(start);
            blocks->actions.push_back(static_cast<uint8_t>(m));
        }
    }
    return true;
}

// Validation steps 1 and 2: the variant, the header lines and the location count.
bool readHeader(const GameFileLines& f, GameLayout& layout) {
    layout.newFormat = lineIs(f, 0, "ZLTGAME");
    layout.firstBlock = layout.newFormat ? NEW_FORMAT_HEADER_LINES : OLD_FORMAT_HEADER_LINES;
    if (f.lines.size() < layout.firstBlock) return false;
    layout.locationCount = layout.newFormat ? readNumberLine(f, 3, true) : readNumberLine(f, 0, false);
    return layout.locationCount > 0;
}

// ---- Location table internals ---------------------------------------------------------------

int32_t locationCount() { return static_cast<int32_t>(eng.locations.size()); }

// The order of locationIndex: by name in code-unit order (KeyOrder compares several units
// at a time), then by number.
bool indexOrder(const LocationIndexEntry& a, const LocationIndexEntry& b) {
    if (KeyOrder{}(a.upperName, b.upperName)) return true;
    return !KeyOrder{}(b.upperName, a.upperName) && a.number < b.number;
}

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

// Reads the location block starting at line q with m actions into loc, all but the name.
// Code texts are kept as decoded; they are prepared when first needed.
void readLocationBlock(const GameFileLines& f, const GameLayout& layout, size_t q, int32_t m, Location& loc) {
    decodeLine(f, q + 1, true, loc.description);
    decodeLine(f, q + 2, true, loc.code.text);
    loc.actions.resize(static_cast<size_t>(m));
    if (layout.newFormat) {
        size_t a = q + 4;
        for (LocationAction& act : loc.actions) {
            act.picture.emplace();
            decodeLine(f, a, true, *act.picture);
            act.description.emplace();
            decodeLine(f, a + 1, true, *act.description);
            decodeLine(f, a + 2, true, act.code.text);
            a += 3;
        }
    } else {
        size_t a = q + 3;
        for (LocationAction& act : loc.actions) {
            act.description.emplace();
            decodeLine(f, a, true, *act.description);
            decodeLine(f, a + 1, true, act.code.text);
            a += 2;
        }
    }
}

// The bytes of a large game file in memory, followed by the three zero bytes the loader
// needs, and the pages of the blocks a worker has decoded leave the process while the others
// still decode, so a big game never needs its file and its locations in memory in full at
// once.
//
// Where the system allows it the file is mapped, which spares copying it and touching as
// much new memory. A mapping alone would not be safe: a program that cut the file shorter
// while it is read would end this one (the vanished pages fault). So the file is mapped
// only under a read lease (fcntl F_SETLEASE), which makes whoever opens the file for writing
// or truncates it wait until the lease is given back when the load ends. Without a lease
// (another user's file, a file someone has open for writing, a file system without leases)
// the file is read into memory of its own (it comes zero-filled) by the crew, a piece at a
// time; a read only comes up short, and the load then reads the file again the ordinary way.
class LargeFile {
public:
    LargeFile() = default;
    LargeFile(const LargeFile&) = delete;
    LargeFile& operator=(const LargeFile&) = delete;
    ~LargeFile() {
        if (data_ != nullptr) ::munmap(data_, mapped_);
        if (leased_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        if (fd_ >= 0) ::close(fd_);
    }

    // Opens a regular file of at least kLarge bytes and maps it or takes memory for it;
    // false (nothing held) for anything else, which the caller then reads as usual.
    bool open(const std::string& name) {
        fd_ = openRegularFile(name);
        if (fd_ < 0) return false;
        if (sizeFits(kMostMapped) && takeLease()) {
            leased_ = true;
            // The size again: only now can it no longer change.
            fileMapped_ = sizeFits(kMostMapped) && mapFile();
        }
        if (!fileMapped_ && sizeFits(kMostRead)) takeMemory();
        if (data_ == nullptr) {
            if (leased_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            leased_ = false;
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        readers_ = std::vector<std::atomic<int>>(regionOf(mapped_ - 1) + 1);
        return true;
    }

    // Reads the whole file on the crew, a piece at a time; false when it could not be read
    // or is no longer the size it had when it was opened (it changed meanwhile).
    bool fill(WorkerCrew& crew) {
        if (fileMapped_) return true;
        const size_t pieces = (size_ + kPiece - 1) / kPiece;
        std::atomic<bool> ok = true;
        WorkQueue queue(pieces);
        crew.run([&](int) {
            for (size_t j; ok.load(std::memory_order_relaxed) && queue.take(j);)
                if (!readFileRange(fd_, data_, j * kPiece, std::min(size_, (j + 1) * kPiece))) ok = false;
        });
        char more = 0;
        return ok && ::pread(fd_, &more, 1, static_cast<off_t>(size_)) == 0;
    }

    std::string_view bytes() const { return {data_, mapped_}; }

    // The readers of the bytes announce every range they will read before they start, and
    // report each one once it is read; a region of the memory leaves the process as soon as
    // every range that touches it has been read. Regions are large pages (the memory is
    // given them where the system can, and giving back less than one would break it up for
    // the neighbours still reading it).
    void expect(size_t begin, size_t end) {
        for (size_t r = regionOf(begin); r <= regionOf(end - 1); ++r)
            readers_[r].fetch_add(1, std::memory_order_relaxed);
    }
    void doneWith(size_t begin, size_t end) {
        for (size_t r = regionOf(begin); r <= regionOf(end - 1); ++r)
            if (readers_[r].fetch_sub(1, std::memory_order_acq_rel) == 1) releaseRegion(r);
    }

private:
    static constexpr size_t kLarge = size_t{1} << 20;
    static constexpr off_t kMostRead = off_t{1} << 30;
    // Larger files are read: loading them could take longer than the system lets a lease
    // hold up a writer (kLeastBreakSeconds).
    static constexpr off_t kMostMapped = off_t{256} << 20;
    static constexpr int kLeastBreakSeconds = 10;
    static constexpr size_t kRegion = size_t{2} << 20;
    static constexpr size_t kPiece = size_t{1} << 20;  // the crew reads the file in pieces of this size
    static size_t pageSize() {
        static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    static uintptr_t address(const char* p) { return reinterpret_cast<uintptr_t>(p); }

    size_t regionOf(size_t offset) const { return (address(data_) + offset) / kRegion - address(data_) / kRegion; }

    // Whether the file is regular and of kLarge to `most` bytes; notes its size.
    bool sizeFits(off_t most) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kLarge) ||
            st.st_size >= most)
            return false;
        size_ = static_cast<size_t>(st.st_size);
        return true;
    }

    // The seconds a lease may hold up a writer before the system takes it away (0 when not
    // known); read once.
    static int leaseBreakSeconds() {
        static const int seconds = [] {
            int value = 0;
            if (std::FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "r")) {
                if (std::fscanf(f, "%d", &value) != 1) value = 0;
                std::fclose(f);
            }
            return value;
        }();
        return seconds;
    }

    // A read lease on the file. The system tells the holder that a writer waits by a signal;
    // SIGURG, which a process ignores unless it asks for it, keeps that from ending this one.
    bool takeLease() {
        return leaseBreakSeconds() >= kLeastBreakSeconds && ::fcntl(fd_, F_SETSIG, SIGURG) == 0 &&
               ::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0;
    }

    // Maps the file and the three zero bytes after it. The bytes after the file's end read as
    // zero in its last page; a page that lies wholly past the end would fault, so there the
    // mapping gives way to new memory.
    bool mapFile() {
        const size_t size = size_ + 3;
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED) return false;
        char* bytes = static_cast<char*>(p);
        const size_t filePages = (size_ + pageSize() - 1) / pageSize() * pageSize();
        if (filePages < size && ::mmap(bytes + filePages, size - filePages, PROT_READ,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
            ::munmap(p, size);
            return false;
        }
        data_ = bytes;
        mapped_ = size;
        return true;
    }

    // New memory for the file and the three zero bytes, to be filled by fill().
    void takeMemory() {
        void* p = ::mmap(nullptr, size_ + 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<char*>(p);
        mapped_ = size_ + 3;
        // Large pages where the system has them: far fewer first touches of new memory.
        ::madvise(data_, mapped_, MADV_HUGEPAGE);
    }

    // The pages of region r that lie wholly inside the memory leave.
    void releaseRegion(size_t r) {
        const uintptr_t start = (address(data_) / kRegion + r) * kRegion;
        uintptr_t begin = std::max(start, address(data_)), end = std::min(start + kRegion, address(data_) + mapped_);
        begin = (begin + pageSize() - 1) / pageSize() * pageSize();
        end = end / pageSize() * pageSize();
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }

    int fd_ = -1;
    bool leased_ = false;      // a read lease is held: nobody writes or shortens the file
    bool fileMapped_ = false;  // the memory is the file mapped, not a copy read into it
    char* data_ = nullptr;
    size_t size_ = 0;    // the file's size when it was opened
    size_t mapped_ = 0;  // size_ and the three zero bytes
    std::vector<std::atomic<int>> readers_;  // per region: ranges announced and not read yet
};

// A worker gets at least this much of a file; smaller files are read on one thread.
constexpr size_t kBytesPerWorker = size_t{1} << 20;
// The blocks are read in groups of about this many bytes.
constexpr size_t kGroupBytes = size_t{1} << 19;

// The first step of a load: chunk j of bytes is checksummed into runs[j] (unless runs is
// null) and searched for line ends.
void scanChunk(std::string_view bytes, const GameFileLines& f, uint32_t* runs, size_t j, LineEnds& lineEnds) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t width = unitWidth(f), units = unitCount(f);
    const size_t begin = j * SCAN_CHUNK_BYTES, end = std::min(bytes.size(), begin + SCAN_CHUNK_BYTES);
    if (runs) runs[j] = checksumRun(p + begin, end - begin);
    const size_t from = std::min(units, begin / width);
    findLineEnds(f, from, from, std::min(units, end / width), lineEnds);
}

// What the loader knows of a file once it has passed validation.
struct ReadPlan {
    GameFileLines file;
    GameLayout layout;
    BlockPlan blocks;
    int32_t checksum = 0;
};

// The lines from the line ends found in consecutive runs: lines [firstLine[k],
// firstLine[k + 1]) end at run k's line ends. The crew writes them, a run at a time.
void cutLinesTogether(WorkerCrew& crew, GameFileLines& f, std::vector<LineEnds>& ends,
                      std::vector<int8_t>* numbers = nullptr) {
    const size_t runs = ends.size();
    std::vector<size_t> firstLine(runs + 1, 0), startUnit(runs, 0);
    size_t start = 0;
    for (size_t k = 0; k < runs; ++k) {
        LineEnds& run = ends[k];
        if (run.pending != npos && run.pending > 0 && unitAt(f, run.pending - 1) == 0x0D) {
            run.lineFeeds.insert(run.lineFeeds.begin(), run.pending);
            run.numbers.insert(run.numbers.begin(), kNoNumber);
        }
        startUnit[k] = start;
        firstLine[k + 1] = firstLine[k] + run.lineFeeds.size();
        if (!run.lineFeeds.empty()) start = run.lineFeeds.back() + 1;
    }
    f.lines.resize(firstLine[runs] + 1);
    const size_t width = unitWidth(f);
    f.lines.back() = {width * start, unitCount(f) - start};
    if (numbers) numbers->assign(f.lines.size(), kNoNumber);
    WorkQueue queue(runs);
    crew.run([&](int) {
        for (size_t k; queue.take(k);) {
            size_t from = startUnit[k];
            GameFileLines::Span* out = f.lines.data() + firstLine[k];
            for (const size_t i : ends[k].lineFeeds) {
                *out++ = {width * from, i - 1 - from};
                from = i + 1;
            }
            if (numbers)
                std::copy(ends[k].numbers.begin(), ends[k].numbers.end(),
                          numbers->begin() + static_cast<std::ptrdiff_t>(firstLine[k]));
        }
    });
}

// The location count that the first lines of a file give, so that the new table can be
// made while the rest of the file is scanned; 0 when they give none, or one too large for
// the file to be likely to hold (a real location takes hundreds of bytes). Only a guess:
// the table is used only if validation later finds the same count.
size_t guessLocationCount(std::string_view bytes) {
    constexpr size_t kHead = 4096, kLeastBytesPerLocation = 256;
    GameFileLines head;
    splitGameLines(bytes.substr(0, kHead), head);
    GameLayout layout;
    if (!readHeader(head, layout) || head.lines.size() <= layout.firstBlock) return 0;  // the header lines whole
    const auto count = static_cast<size_t>(layout.locationCount);
    return count <= bytes.size() / kLeastBytesPerLocation ? count : 0;
}

// Steps 1 to 3 of a load: the checksum (unless including), the lines and the validation;
// false when the file fails validation. With `table`, the calling thread makes a table of
// as many locations as the file's header gives meanwhile.
bool planRead(WorkerCrew& crew, std::string_view bytes, bool include, ReadPlan& plan,
              std::vector<Location>* table = nullptr) {
    const size_t guess = table ? guessLocationCount(bytes) : 0;
    takeContent(bytes, plan.file);
    const size_t chunks = chunkCount(bytes.size());
    const int parts = crew.parts();
    std::vector<uint32_t> runs(include ? 0 : chunks);
    std::vector<LineEnds> lineEnds(chunks);
    WorkQueue queue(chunks);
    crew.run([&](int k) {
        // A crew thread reads about its share of the blocks later; their texts take about the
        // bytes of the share in a wide file and twice them in an 8-bit one. Meanwhile the
        // other parts take more of the chunks.
        if (k > 0) growThreadHeap(bytes.size() / static_cast<size_t>(parts) * (plan.file.wide ? 1 : 2) * 9 / 8);
        if (k == 0 && guess > 0) table->resize(guess);
        for (size_t j; queue.take(j);) scanChunk(bytes, plan.file, include ? nullptr : runs.data(), j, lineEnds[j]);
    });
    if (!include) plan.checksum = joinChunkRuns(runs, bytes.size());
    std::vector<int8_t> numbers;
    cutLinesTogether(crew, plan.file, lineEnds, &numbers);
    return readHeader(plan.file, plan.layout) && walkBlocks(plan.file, plan.layout, &plan.blocks, &numbers);
}

// Byte offset of the first line of block b (the end of the last block for b = count).
size_t blockOffset(const ReadPlan& plan, size_t b) {
    if (b < plan.blocks.lines.size()) return plan.file.lines[plan.blocks.lines[b]].offset;
    return plan.file.data.size();
}

// An index entry on its way into locationIndex, with the first eight units of its name
// packed in order (missing units as zero) ahead of the name itself: when the packed units
// differ they decide the order, and the name need not be looked at.
struct SortedEntry {
    uint64_t head[2];
    LocationIndexEntry entry;
};

SortedEntry sortedEntry(Text upperName, int32_t number) {
    SortedEntry e{{0, 0}, {std::move(upperName), number}};
    const Text& t = e.entry.upperName;
    for (size_t i = 0; i < 8 && i < t.size(); ++i) e.head[i / 4] |= uint64_t{t[i]} << (16 * (3 - i % 4));
    return e;
}

bool sortedOrder(const SortedEntry& a, const SortedEntry& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return indexOrder(a.entry, b.entry);
}

// What the blocks of one load come to before they join the table.
struct BlockResults {
    std::vector<char> kept;  // per block: stored (1) or skipped as already present (0)
    // Per part: the index entries of the blocks it stored, numbered by block and sorted.
    std::vector<std::vector<SortedEntry>> indexRuns;
};

// Blocks [from, to) into the locations from `first` on, one slot per block; the index
// entries of the stored ones go to indexRun. When including, a block whose name is
// already found is skipped; findLocation then sees only the locations from before, which
// nothing changes meanwhile.
void readBlocks(const ReadPlan& plan, size_t from, size_t to, int32_t first, bool include, BlockResults& results,
                std::vector<SortedEntry>& indexRun, LargeFile* source) {
    for (size_t b = from; b < to; ++b) {
        const size_t q = plan.blocks.lines[b];
        Location& loc = eng.locations[static_cast<size_t>(first) + b];
        decodeLine(plan.file, q, true, loc.name);
        if (include && findLocation(loc.name) >= 0) continue;
        results.kept[b] = 1;
        indexRun.push_back(sortedEntry(upperCopy(loc.name), static_cast<int32_t>(b)));
        readLocationBlock(plan.file, plan.layout, q, plan.blocks.actions[b], loc);
    }
    if (source) source->doneWith(blockOffset(plan, from), blockOffset(plan, to));
}

// Reads every block on the crew, in groups of consecutive blocks of about kGroupBytes that
// the parts take one at a time; each part sorts the index entries of the blocks it stored.
void readBlocksTogether(WorkerCrew& crew, const ReadPlan& plan, int32_t first, bool include, BlockResults& results,
                        LargeFile* source) {
    const size_t count = plan.blocks.lines.size();
    results.kept.assign(count, 0);
    results.indexRuns.resize(static_cast<size_t>(crew.parts()));
    std::vector<size_t> groupStart{0};
    for (size_t b = 1; b < count; ++b)
        if (blockOffset(plan, b) - blockOffset(plan, groupStart.back()) >= kGroupBytes) groupStart.push_back(b);
    groupStart.push_back(count);
    if (source)
        for (size_t g = 0; g + 1 < groupStart.size(); ++g)
            source->expect(blockOffset(plan, groupStart[g]), blockOffset(plan, groupStart[g + 1]));
    WorkQueue queue(groupStart.size() - 1);
    crew.run([&](int k) {
        std::vector<SortedEntry>& run = results.indexRuns[static_cast<size_t>(k)];
        for (size_t g; queue.take(g);)
            readBlocks(plan, groupStart[g], groupStart[g + 1], first, include, results, run, source);
        std::sort(run.begin(), run.end(), sortedOrder);
    });
}

// Drops the slots of skipped blocks from `first` on (the stored locations keep their
// order) and adds the stored ones to the index, whose entries for the locations before
// `first` stay as they are; returns how many were stored.
size_t storeBlocks(int32_t first, BlockResults& results) {
    const size_t count = results.kept.size();
    std::vector<int32_t> number(count, -1);
    size_t stored = 0;
    for (size_t b = 0; b < count; ++b) {
        if (!results.kept[b]) continue;
        number[b] = first + static_cast<int32_t>(stored);
        const size_t from = static_cast<size_t>(first) + b, to = static_cast<size_t>(first) + stored;
        if (to != from) eng.locations[to] = std::move(eng.locations[from]);
        ++stored;
    }
    eng.locations.resize(static_cast<size_t>(first) + stored);
    // Renumbering keeps each run's order: it keeps the order of the blocks. The runs and
    // the entries from before are merged, the first entry of all runs taken each time.
    std::vector<std::vector<SortedEntry>> runs(1);
    for (LocationIndexEntry& e : eng.locationIndex) runs[0].push_back(sortedEntry(std::move(e.upperName), e.number));
    for (auto& run : results.indexRuns) {
        for (SortedEntry& e : run) e.entry.number = number[static_cast<size_t>(e.entry.number)];
        runs.push_back(std::move(run));
    }
    std::vector<LocationIndexEntry> index;
    index.reserve(static_cast<size_t>(first) + stored);
    std::vector<size_t> at(runs.size(), 0);
    for (;;) {
        size_t best = npos;
        for (size_t r = 0; r < runs.size(); ++r) {
            if (at[r] == runs[r].size()) continue;
            if (best == npos || sortedOrder(runs[r][at[r]], runs[best][at[best]])) best = r;
        }
        if (best == npos) break;
        index.push_back(std::move(runs[best][at[best]++].entry));
    }
    eng.locationIndex = std::move(index);
    return stored;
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


// ---- Raw lines ----------------------------------------------------------------------------

void splitGameLines(std::string_view bytes, GameFileLines& out) {
    takeContent(bytes, out);
    std::vector<LineEnds> runs(1);
    findLineEnds(out, 0, 0, unitCount(out), runs[0]);
    WorkerCrew alone(1);
    cutLinesTogether(alone, out, runs);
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
    return readHeader(f, layout) && walkBlocks(f, layout, nullptr);
}

// ---- Loading --------------------------------------------------------------------------------

bool readFileBytes(TextView path, std::string& out) {
    out.clear();
    // Only a regular file: a named pipe would block the engine's thread for good.
    const int fd = openRegularFile(toUtf8(path));
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return false;
    }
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

// parseGameData on `workers` threads (0: as many as the size is worth). With `source`, the
// bytes are its memory: the crew first reads the file into it, and its pages are given
// back as the blocks are read. False only when the source could not be read whole, before
// anything changed.
bool parseGameBytes(std::string_view bytes, TextView path, bool include, int workers, LargeFile* source) {
    if (workers <= 0) workers = workerCount(bytes.size(), kBytesPerWorker);
    WorkerCrew crew(workers);
    if (source && !source->fill(crew)) return false;
    ReadPlan plan;
    std::vector<Location> table;  // a new game's table, made while the file is scanned
    if (!planRead(crew, bytes, include, plan, include ? nullptr : &table)) {
        setError(ERR_CANT_LOAD_FILE);
        return true;
    }
    const Text pathCopy(path);  // path may view engine storage that the load replaces

    int32_t first = 0;
    if (include) {
        first = locationCount();
        resizeLocations(first, first + plan.layout.locationCount);
    } else {
        dropIncludedFiles();
        if (table.size() == static_cast<size_t>(plan.layout.locationCount)) {
            eng.locations.swap(table);
            eng.locationIndex.clear();
            std::vector<Location>().swap(table);  // the old locations go now, as resizing would free them
        } else {
            resizeLocations(0, plan.layout.locationCount);
        }
    }
    BlockResults results;
    readBlocksTogether(crew, plan, first, include, results, source);

    const size_t stored = storeBlocks(first, results);
    if (include) {
        eng.includedLocationCount += static_cast<int32_t>(stored);
        return true;
    }
    const size_t slash = pathCopy.rfind(u'/');
    eng.gameDirectory = slash == npos ? Text() : pathCopy.substr(0, slash + 1);
    eng.loadedGamePath = pathCopy;
    eng.gameChecksum = plan.checksum;
    eng.currentLocation = -1;
    return true;
}

// Reads the file `name` (as the system names it) as the game file `path`.
void loadGameFileAt(const std::string& name, TextView path, bool include) {
    {
        // A large file that changes while it is read is read again below.
        LargeFile large;
        if (large.open(name) && parseGameBytes(large.bytes(), path, include, 0, &large)) return;
    }
    std::string bytes;
    if (!readFileBytes(fromUtf8(name), bytes)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    bytes.append(3, '\0');
    parseGameBytes(bytes, path, include, 0, nullptr);
}

}  // namespace

void loadGameFile(TextView path, bool include) {
    // The file actually opened: the path as written when it exists, otherwise the file it
    // names with backslashes and other letter case. The engine keeps the path as it was given.
    loadGameFileAt(resolveOpenPath(toUtf8(path), std::string(), false), path, include);
}

void loadNamedGameFile(TextView name, bool include) {
    // The game's folder is the current folder when the host gave a path without '/'.
    const std::string base = slashPath(toUtf8(eng.gameDirectory));
    std::string found;
    if (!confineName(base, toUtf8(name), false, found)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    loadGameFileAt(found, eng.gameDirectory + Text(name), include);
}

void parseGameData(std::string_view bytes, TextView path, bool include, int workers) {
    parseGameBytes(bytes, path, include, workers, nullptr);
}

CodePtr preparedCode(const StoredCode& code) {
    if (!code.prepared) {
        code.prepared = prepareCode(code.text);
        Text().swap(code.text);  // the lines hold the text from now on
    }
    return code.prepared;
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
    std::sort(index.begin(), index.end(), indexOrder);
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
    loadNamedGameFile(fileName, true);
    if (!failed() && eng.includedLocationCount > before) eng.includedFiles.push_back(std::move(fileName));
}

void freeIncludedFiles() {
    dropIncludedFiles();
    if (eng.currentLocation < 0 || eng.currentLocation >= locationCount()) eng.currentLocation = -1;
}

void reloadIncludedFiles() {
    for (size_t i = 0; i < eng.includedFiles.size() && !failed(); ++i) {
        loadNamedGameFile(eng.includedFiles[i], true);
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
    loadNamedGameFile(name, false);
    if (!failed()) startGame(false);
    return 0;
}

}  // namespace zlt
