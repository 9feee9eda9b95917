// Saved states: the run-time world written to one UTF-16 LE file of CR LF lines (the two
// header lines plain, every other line character-shifted) and read back.
//
// Invariants: a save replaces its file only once the whole new content is written and
// flushed (temporary file in the same folder, then rename), so a failed save leaves the old
// file as it was; the temporary files of players that died while saving are removed when
// their folder is next used. The content goes to the temporary file in parts as it is
// encoded, and the file's bytes do not depend on how many threads encode them. A load opens
// only a regular file (a named pipe cannot block it) and walks and checks the whole file
// before it changes anything, so a bad or hostile file is error 105 with the running game
// untouched, and nothing is sized from a count that the file's own length does not back. A
// load then reads the variables into the slots of the table the running world used, using
// their memory again; the table stands empty (as clearWorld leaves it) for as long as the
// rest of the world is being replaced and the host may look, every slot the state does not
// name is freed, so nothing of the old world stays, and a load that runs out of memory on
// the way leaves the table empty.
//
// A large state is encoded, read and restored by a crew (workers.h). Its parts only read
// the variable table, the file's units and what the calling thread worked out beforehand,
// and write only the pieces of memory or of the file handed to them (disjoint slots of the
// table, disjoint byte ranges); everything else of the engine stays on the calling thread.
#include "savestate.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assign.h"
#include "codeprep.h"
#include "errors.h"
#include "flow.h"
#include "gamefile.h"
#include "host.h"
#include "pathresolve.h"
#include "variables.h"
#include "workers.h"
#include "world.h"

namespace zlt {

namespace {

constexpr TextView kHeader = u"ZLTSAVEDGAME";
constexpr TextView kVersion = u"5.7.0";
constexpr int32_t kFixedLines = 16;  // lines 0 .. 15 come before the counted lists

// ---- Shifting units ---------------------------------------------------------------------

// dst[k] = map(src[k]) for k < n (dst and src do not overlap), where map is shiftUnit or
// unshiftUnit: a unit equal to `special` becomes `replacement`, any other one moves by
// `delta`. With SSE2 eight units at a time, the last eight of a text done again where they
// overlap (the same units come out).
template <char16_t (*map)(char16_t)>
void mapUnits(char16_t* dst, const char16_t* src, size_t n, char16_t special, char16_t replacement,
              char16_t delta) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i specialV = _mm_set1_epi16(static_cast<short>(special));
        const __m128i replacementV = _mm_set1_epi16(static_cast<short>(replacement));
        const __m128i deltaV = _mm_set1_epi16(static_cast<short>(delta));
        const auto block = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
            const __m128i isSpecial = _mm_cmpeq_epi16(v, specialV);
            const __m128i moved = _mm_add_epi16(v, deltaV);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at),
                             _mm_or_si128(_mm_and_si128(isSpecial, replacementV), _mm_andnot_si128(isSpecial, moved)));
        };
        for (size_t at = 0; at + 8 < n; at += 8) block(at);
        block(n - 8);
        return;
    }
#endif
    for (size_t k = 0; k < n; ++k) dst[k] = map(src[k]);
}

constexpr char16_t kMinusShift = static_cast<char16_t>(65536 - CHAR_SHIFT);

void shiftUnits(char16_t* dst, const char16_t* src, size_t n) {
    mapUnits<shiftUnit>(dst, src, n, CHAR_SHIFT, kMinusShift, kMinusShift);
}

void unshiftUnits(char16_t* dst, const char16_t* src, size_t n) {
    mapUnits<unshiftUnit>(dst, src, n, kMinusShift, CHAR_SHIFT, CHAR_SHIFT);
}

// Digits and the minus as they are stored: shifted, and never equal to the shift itself.
constexpr char16_t kStoredZero = static_cast<char16_t>(u'0' - CHAR_SHIFT);
constexpr char16_t kStoredMinus = static_cast<char16_t>(u'-' - CHAR_SHIFT);

// The stored digits of 0 .. 99, two for each.
struct DigitPairs {
    char16_t pair[100][2];
    constexpr DigitPairs() : pair{} {
        for (int i = 0; i < 100; ++i) {
            pair[i][0] = static_cast<char16_t>(kStoredZero + i / 10);
            pair[i][1] = static_cast<char16_t>(kStoredZero + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// How many decimal digits u has: the number of its bits gives it to within one (1233 / 4096
// is log10 2 to four places), and the powers of ten settle it. u | 1 has as many digits as
// u and is never 0.
size_t digitCount(uint32_t u) {
    static constexpr uint32_t kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const uint32_t v = u | 1;
    const uint32_t t = (static_cast<uint32_t>(std::bit_width(v)) * 1233) >> 12;
    return t + (v >= kPowers[t] ? 1 : 0);
}

// ---- Temporary files of saves -------------------------------------------------------------

// A save is written to "<target>.tmp<PID>-<attempt>" first. A player that was killed while
// saving leaves that file behind; it is removed when a save folder is next used, by whoever
// uses it, but only once no live process has that PID: the file of a live player is its save
// in progress.

std::string temporaryName(const std::string& target, int attempt) {
    return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The PID in a temporary file's name ("<name>.tmp<PID>-<attempt>", name not empty), or 0.
pid_t temporaryOwner(std::string_view file) {
    const size_t tmp = file.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp == 0) return 0;
    const size_t dash = file.find('-', tmp + 4);
    if (dash == std::string_view::npos || dash + 1 == file.size()) return 0;
    const std::string_view pid = file.substr(tmp + 4, dash - tmp - 4);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (pid.empty() || pid.size() > 9 || !digits(pid) || !digits(file.substr(dash + 1))) return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool processIsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void removeStaleTemporaries(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t owner = temporaryOwner(entry->d_name);
        if (owner <= 0 || owner == self || processIsAlive(owner)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

namespace {

// ---- Replacing the file -------------------------------------------------------------------

// A new file beside the target that becomes the target on commit() and is removed otherwise.
class ReplacementFile {
public:
    explicit ReplacementFile(std::string target) : target_(std::move(target)) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!tempName_.empty()) ::unlink(tempName_.c_str());
    }

    bool create() {
        if (target_.empty() || target_.back() == '/') return false;
        // An existing save that may not be written is not replaced either.
        if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0) return false;
        removeStaleTemporaries(folderOf(target_));
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(target_, attempt);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                tempName_ = std::move(name);
                keepTargetMode();
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Writes `size` bytes at byte `offset`; parts of the content may arrive in any order.
    bool writeAt(const char* bytes, size_t size, uint64_t offset) const {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Asks the system to start writing bytes [begin, end) to the disk now, while the rest of
    // the content is still being encoded, so that the flush in commit() has less left to
    // wait for. It only starts the transfer; commit() still waits for all of it.
    void startWriteback(uint64_t begin, uint64_t end) const {
#if defined(SYNC_FILE_RANGE_WRITE)
        if (end > begin)
            ::sync_file_range(fd_, static_cast<off_t>(begin), static_cast<off_t>(end - begin), SYNC_FILE_RANGE_WRITE);
#else
        (void)begin;
        (void)end;
#endif
    }

    // Flushes the new content to the disk and puts it in place of the target.
    bool commit() {
        if (::fsync(fd_) != 0) return false;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        if (::rename(tempName_.c_str(), target_.c_str()) != 0) return false;
        tempName_.clear();
        syncFolder();
        return true;
    }

private:
    // A replaced save keeps the permissions of the file it replaces.
    void keepTargetMode() {
        struct stat st {};
        if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
    }

    // Makes the rename itself durable; a folder that cannot be synced changes nothing.
    void syncFolder() {
        const int dfd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) return;
        ::fsync(dfd);
        ::close(dfd);
    }

    std::string target_;
    std::string tempName_;
    int fd_ = -1;
};

// ---- Walking the variable table ------------------------------------------------------------

// Saving and restoring go through the table slot by slot, and each named slot leads to an
// element array and element texts wherever the allocator once put them, so that every
// variable would cost several waits on memory. This look-ahead asks for that memory early:
// the element array of a named slot kArrays ahead and, once that has had time to arrive,
// the texts of the one kTexts ahead. It only reads the slots [from, to) of the table (other
// threads may be busy with the others); it changes nothing.
class SlotLookahead {
public:
    SlotLookahead(const VariableTable& table, size_t from, size_t to)
        : t_(table), end_(to), ahead_{from, from, from} {}

    // Called before slot `slot` is handled; slots come in increasing order.
    void before(size_t slot) {
        while (ahead_[0] <= slot && ahead_[0] < end_) {
            for (size_t k = 0; k < kArrays; ++k) ahead_[k] = ahead_[k + 1];
            ahead_[kArrays] = namedFrom(ahead_[kArrays - 1] + 1);
            if (ahead_[kArrays] < end_) fetchElements(t_[ahead_[kArrays]]);
            if (ahead_[kTexts] < end_) fetchTexts(t_[ahead_[kTexts]]);
        }
    }

private:
    static constexpr size_t kArrays = 2;
    static constexpr size_t kTexts = 1;
    static constexpr size_t kLine = 64;      // bytes the processor fetches at once
    static constexpr size_t kMostLines = 8;  // of one element array; the rest streams in
    static constexpr size_t kMostTexts = 16;

    size_t namedFrom(size_t slot) const {
        for (slot = t_.nextReached(slot); slot < end_ && t_[slot].isFree(); slot = t_.nextReached(slot + 1)) {
        }
        return std::min(slot, end_);
    }
    static void fetch(const void* p) { __builtin_prefetch(p); }
    static void fetchElements(const Variable& v) {
        const auto* bytes = reinterpret_cast<const char*>(v.content.elements.data());
        const size_t size = std::min(v.content.elements.size() * sizeof(Element), kMostLines * kLine);
        for (size_t at = 0; at < size; at += kLine) fetch(bytes + at);
    }
    static void fetchTexts(const Variable& v) {
        const size_t n = std::min(v.content.elements.size(), kMostTexts);
        for (size_t i = 0; i < n; ++i)
            if (const OptText& t = v.content.elements[i].text) fetch(t->data());
    }

    const VariableTable& t_;
    size_t end_;
    // ahead_[k]: the k-th named slot after the current one (`from` and the first named
    // slots until started); end_ where there is none.
    size_t ahead_[kArrays + 1];
};

// ---- Writing the lines --------------------------------------------------------------------

// Encodes lines into a buffer of fixed size that goes to the file whenever it fills, so that
// the whole text never exists in memory at once; the lines land in the file one after the
// other from its start (moveTo goes on elsewhere). Every unit but those of the plain lines
// and the CR LF ends is shifted on the way; numbers are written as numberToText writes
// them, straight into the buffer. A failed write is remembered and reported by finish();
// what follows it is encoded but no longer written. So is a text that holds the two units
// the shift turns into CR and LF, one after the other: stored, they would end its line, and
// the state could never be read back.
class StateWriter {
public:
    // A writer with a buffer of its own, which hands each part it writes to the disk at once
    // (it writes the file in order).
    explicit StateWriter(const ReplacementFile& file)
        : file_(file), owned_(std::make_unique_for_overwrite<char16_t[]>(kUnits)), buffer_(owned_.get()),
          size_(kUnits), writeback_(true) {}
    // A writer that encodes into the caller's `units` units at `buffer` and leaves the
    // transfer to the disk to the caller.
    StateWriter(const ReplacementFile& file, char16_t* buffer, size_t units)
        : file_(file), buffer_(buffer), size_(units), writeback_(false) {}

    void plain(TextView t) {
        put(t, false);
        lineEnd();
    }
    void text(TextView t) {
        if (t.find(kStoredLineBreak) != TextView::npos) ok_ = false;
        if (size_ - used_ >= t.size() + 2) {
            // The common case: the whole line fits.
            char16_t* out = buffer_ + used_;
            shiftUnits(out, t.data(), t.size());
            out[t.size()] = u'\r';
            out[t.size() + 1] = u'\n';
            used_ += t.size() + 2;
            return;
        }
        put(t, true);
        lineEnd();
    }
    void optText(const OptText& t) { text(t ? TextView(*t) : TextView()); }
    void number(int32_t n) {
        room(kNumberUnits + 2);
        char16_t* out = buffer_ + used_;
        uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        if (n < 0) *out++ = kStoredMinus;
        out += digitCount(u);
        char16_t* p = out;
        for (; u >= 100; u /= 100) {
            p -= 2;
            p[0] = kDigitPairs.pair[u % 100][0];
            p[1] = kDigitPairs.pair[u % 100][1];
        }
        if (u >= 10) {
            p[-2] = kDigitPairs.pair[u][0];
            p[-1] = kDigitPairs.pair[u][1];
        } else {
            p[-1] = static_cast<char16_t>(kStoredZero + u);
        }
        *out++ = u'\r';
        *out++ = u'\n';
        used_ = static_cast<size_t>(out - buffer_);
    }
    void flag(bool b) { number(b ? 1 : 0); }

    // Writes what is left in the buffer; true when every write succeeded.
    bool finish() {
        flush();
        return ok_;
    }

    // The byte offset in the file of the next unit to be encoded.
    uint64_t position() const { return at_ + used_ * sizeof(char16_t); }
    // Writes what is in the buffer and goes on at byte `offset`.
    void moveTo(uint64_t offset) {
        flush();
        at_ = offset;
    }
    // The same for an offset that `where` gives once the buffer is written (or finish() is
    // called), which may be long after the units are encoded.
    void moveLater(const std::function<uint64_t()>& where) {
        flush();
        where_ = &where;
    }
    void fail() { ok_ = false; }
    const ReplacementFile& file() const { return file_; }

private:
    static constexpr size_t kUnits = size_t{1} << 17;  // 256 KiB
    static constexpr size_t kNumberUnits = 11;         // "-2147483648"
    static constexpr char16_t kStoredLineBreak[] = {u'\r' + CHAR_SHIFT, u'\n' + CHAR_SHIFT, 0};

    void room(size_t units) {
        if (size_ - used_ < units) flush();
    }
    void put(TextView t, bool shifted) {
        while (!t.empty()) {
            if (used_ == size_) flush();
            const size_t n = std::min(t.size(), size_ - used_);
            char16_t* out = buffer_ + used_;
            if (shifted) {
                shiftUnits(out, t.data(), n);
            } else {
                std::memcpy(out, t.data(), n * sizeof(char16_t));
            }
            used_ += n;
            t.remove_prefix(n);
        }
    }
    void lineEnd() {
        room(2);
        buffer_[used_++] = u'\r';
        buffer_[used_++] = u'\n';
    }
    void flush() {
        if (where_) {
            at_ = (*where_)();
            where_ = nullptr;
        }
        if (ok_ && used_ > 0) {
            if constexpr (std::endian::native == std::endian::little) {
                // The units' own memory is their UTF-16 little-endian form.
                ok_ = file_.writeAt(reinterpret_cast<const char*>(buffer_), used_ * sizeof(char16_t), at_);
            } else {
                std::string bytes;
                bytes.reserve(used_ * 2);
                for (size_t k = 0; k < used_; ++k) {
                    bytes.push_back(static_cast<char>(buffer_[k] & 0xFF));
                    bytes.push_back(static_cast<char>(buffer_[k] >> 8));
                }
                ok_ = file_.writeAt(bytes.data(), bytes.size(), at_);
            }
            if (ok_ && writeback_) file_.startWriteback(at_, position());
        }
        at_ += used_ * sizeof(char16_t);
        used_ = 0;
    }

    const ReplacementFile& file_;
    std::unique_ptr<char16_t[]> owned_;
    char16_t* buffer_;
    size_t size_;
    bool writeback_;
    uint64_t at_ = 0;  // byte offset in the file of buffer_[0]
    const std::function<uint64_t()>* where_ = nullptr;  // gives at_ when set
    size_t used_ = 0;
    bool ok_ = true;
};

// A picture as the game wrote it: without the gameDirectory prefix; empty when none.
TextView withoutDirectory(const OptText& picture) {
    if (!picture) return {};
    TextView p(*picture);
    if (p.substr(0, eng.gameDirectory.size()) == eng.gameDirectory)
        p.remove_prefix(eng.gameDirectory.size());
    return p;
}

TextView currentLocationName() {
    const int32_t cur = eng.currentLocation;
    if (cur < 0 || static_cast<size_t>(cur) >= eng.locations.size()) return {};
    return eng.locations[static_cast<size_t>(eng.currentLocation)].name;
}

void writeAction(StateWriter& w, const ActionEntry& a) {
    w.text(withoutDirectory(a.picture));
    w.text(a.description);
    const int count = a.code ? a.code->count() : 0;
    w.number(count);
    for (int i = 0; i < count; ++i) {
        const PreparedLine& line = a.code->lines[static_cast<size_t>(i)];
        w.text(line.text);
        w.number(line.lineNumber);
    }
    w.number(a.location);
    w.number(a.action);
    w.number(a.line);
    w.flag(a.tracksLines);
}

void writeVariable(StateWriter& w, int32_t slot, const Variable& v) {
    w.number(slot);
    w.text(v.name);
    w.number(static_cast<int32_t>(v.content.elements.size()));
    for (const Element& e : v.content.elements) {
        w.number(e.number);
        w.optText(e.text);
    }
    w.number(static_cast<int32_t>(v.content.indices.size()));
    for (const auto& [key, index] : v.content.indices) {
        w.number(index);
        w.text(key);
    }
}

// The units StateWriter::number writes for n, and for a text line of `size` units.
size_t numberUnits(int32_t n) {
    const uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return (n < 0 ? 1 : 0) + digitCount(u) + 2;
}
size_t textUnits(size_t size) { return size + 2; }

// The units writeVariable writes for the record of `v` in `slot`, line by line as it
// writes them (only the sizes of the texts are read, not the texts).
size_t variableUnits(int32_t slot, const Variable& v) {
    size_t units = numberUnits(slot) + textUnits(v.name.size());
    units += numberUnits(static_cast<int32_t>(v.content.elements.size()));
    for (const Element& e : v.content.elements) units += numberUnits(e.number) + textUnits(e.text ? e.text->size() : 0);
    units += numberUnits(static_cast<int32_t>(v.content.indices.size()));
    for (const auto& [key, index] : v.content.indices) units += numberUnits(index) + textUnits(key.size());
    return units;
}

// The lines of the record of `v`.
size_t variableLines(const Variable& v) { return 4 + 2 * (v.content.elements.size() + v.content.indices.size()); }

// The records of the named slots of [from, to), in order.
void writeVariables(StateWriter& w, const VariableTable& table, size_t from, size_t to) {
    SlotLookahead ahead(table, from, to);
    for (size_t slot = table.nextReached(from); slot < to; slot = table.nextReached(slot + 1)) {
        if (table[slot].isFree()) continue;
        ahead.before(slot);
        writeVariable(w, static_cast<int32_t>(slot), table[slot]);
    }
}

// The units of the records of the named slots of [from, to).
size_t variableUnits(const VariableTable& table, size_t from, size_t to) {
    size_t units = 0;
    for (size_t slot = table.nextReached(from); slot < to; slot = table.nextReached(slot + 1))
        if (!table[slot].isFree()) units += variableUnits(static_cast<int32_t>(slot), table[slot]);
    return units;
}

// A large state's records are encoded by a crew: the named slots fall into groups of about
// kSaveGroupLines lines that the parts take one at a time, a part for every
// kSaveLinesPerPart lines.
constexpr size_t kSaveGroupLines = 4096;
constexpr size_t kSaveLinesPerPart = 32768;

// The named slots in groups: group g is the slots [start[g], start[g + 1]).
struct SlotGroups {
    int32_t named = 0;
    size_t lines = 0;
    std::vector<size_t> start;
    size_t count() const { return start.size() - 1; }
};

SlotGroups groupSlots(const VariableTable& table) {
    SlotGroups g;
    g.start.push_back(0);
    size_t lines = 0;  // of the group being made
    for (size_t slot = table.nextReached(0); slot < table.size(); slot = table.nextReached(slot + 1)) {
        if (table[slot].isFree()) continue;
        ++g.named;
        lines += variableLines(table[slot]);
        if (lines >= kSaveGroupLines) {
            g.start.push_back(slot + 1);
            g.lines += lines;
            lines = 0;
        }
    }
    g.lines += lines;
    // The slots after the last group's last name join it.
    if (lines == 0 && g.start.size() > 1)
        g.start.back() = table.size();
    else
        g.start.push_back(table.size());
    return g;
}

// Where the groups go in the file: group g starts once every group before it has ended, so
// its offset is known as soon as the units of all of those have been counted.
class GroupOffsets {
public:
    GroupOffsets(size_t count, uint64_t first) : units_(count), first_(first) {}

    void setUnits(size_t g, size_t units) {
        units_[g].store(units + 1, std::memory_order_release);
        units_[g].notify_all();
    }

    // Where a part reached, adding up the groups before the ones it takes (it takes them in
    // increasing order, so it never adds one twice).
    struct Cursor {
        size_t group = 0;
        uint64_t offset = 0;
    };
    Cursor start() const { return {0, first_}; }

    // The byte offset of group g, waiting for the counts of the groups before it.
    uint64_t offsetOf(size_t g, Cursor& c) {
        for (; c.group < g; ++c.group) {
            uint64_t u = units_[c.group].load(std::memory_order_acquire);
            for (; u == 0; u = units_[c.group].load(std::memory_order_acquire)) units_[c.group].wait(0);
            c.offset += (u - 1) * sizeof(char16_t);
        }
        return c.offset;
    }

private:
    std::vector<std::atomic<uint64_t>> units_;  // of each group plus one; 0 while not counted
    uint64_t first_;
};

// The part of the file that has been written from its start: groups end in any order, and
// whenever those written without a gap reach far enough, that stretch goes to the disk in
// one transfer (as the one-thread encoding hands it over, in order and in large parts).
class WrittenStretch {
public:
    WrittenStretch(const ReplacementFile& file, size_t count, uint64_t from)
        : file_(file), end_(count, 0), handed_(from) {}

    // Group g has been written up to byte `end`.
    void groupWritten(size_t g, uint64_t end) {
        uint64_t begin = 0, reached = 0;
        {
            std::lock_guard lock(mutex_);
            end_[g] = end;
            for (; next_ < end_.size() && end_[next_] != 0; ++next_) reached_ = end_[next_];
            if (reached_ - handed_ < kTransferBytes && next_ < end_.size()) return;
            begin = handed_;
            reached = handed_ = reached_;
        }
        file_.startWriteback(begin, reached);
    }

private:
    static constexpr uint64_t kTransferBytes = uint64_t{1} << 20;

    const ReplacementFile& file_;
    std::mutex mutex_;
    std::vector<uint64_t> end_;  // of each group written; 0 while not
    size_t next_ = 0;            // the first group not yet part of the stretch
    uint64_t reached_ = 0;       // where the stretch ends
    uint64_t handed_;            // where the part handed to the disk ends
};

// The records of the groups written on `parts` threads, each record where the one-thread
// encoding would put it, after what w has encoded so far. A part takes a group, counts its
// units at once (so that no part waits long for the offset of a later group), and encodes
// it through a buffer of its own straight to its place, which it learns once the groups
// before it are counted. The variables are only read. False when a write failed (the file
// is then incomplete).
bool writeVariablesTogether(StateWriter& w, const VariableTable& table, const SlotGroups& groups,
                            int parts) {
    constexpr size_t kPartUnits = size_t{1} << 16;  // a part's buffer, room for most groups
    WorkerCrew crew(parts);
    const size_t count = groups.count();
    w.moveTo(w.position());  // what w holds goes first
    GroupOffsets offsets(count, w.position());
    WrittenStretch stretch(w.file(), count, w.position());
    // The parts' buffers, taken here in one piece: memory that threads take and give back
    // one by one costs far more when many of them do it at once.
    const auto buffers = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(crew.parts()) * kPartUnits);
    std::atomic<bool> ok = true;
    std::atomic<uint64_t> end = 0;
    WorkQueue queue(count);
    crew.run([&](int k) {
        StateWriter part(w.file(), buffers.get() + static_cast<size_t>(k) * kPartUnits, kPartUnits);
        GroupOffsets::Cursor cursor = offsets.start();
        for (size_t g; ok.load(std::memory_order_relaxed) && queue.take(g);) {
            const size_t from = groups.start[g], to = groups.start[g + 1];
            const size_t units = variableUnits(table, from, to);
            offsets.setUnits(g, units);
            // Most groups fit the buffer whole, so that the offset is asked for only once the
            // group is encoded, when the groups before it are long counted.
            uint64_t at = 0;
            const std::function<uint64_t()> where = [&] { return at = offsets.offsetOf(g, cursor); };
            part.moveLater(where);
            writeVariables(part, table, from, to);
            if (!part.finish()) ok = false;
            // A record that came out longer or shorter than counted would overwrite another.
            if (part.position() != at + units * sizeof(char16_t)) ok = false;
            stretch.groupWritten(g, part.position());
            if (g + 1 == count) end = part.position();
        }
    });
    w.moveTo(end);
    return ok;
}

// The whole state through w; `workers` as saveGameState takes it.
void writeState(StateWriter& w, int workers) {
    w.plain(kHeader);
    w.plain(kVersion);
    w.number(eng.gameChecksum);
    w.number(eng.playTime);
    w.number(eng.selectedAction);
    w.number(eng.selectedObject);
    w.optText(eng.viewPath);
    w.optText(eng.inputText);
    w.optText(eng.mainText);
    w.optText(eng.statText);
    w.text(currentLocationName());
    w.flag(eng.showActions);
    w.flag(eng.showObjects);
    w.flag(eng.showStat);
    w.flag(eng.showInput);
    w.number(eng.counterInterval);

    w.number(static_cast<int32_t>(eng.playlist.size()));
    for (const Text& entry : eng.playlist) w.text(entry);
    w.number(static_cast<int32_t>(eng.includedFiles.size()));
    for (const Text& name : eng.includedFiles) w.text(name);
    w.number(static_cast<int32_t>(eng.actions.size()));
    for (const ActionEntry& a : eng.actions) writeAction(w, a);
    w.number(static_cast<int32_t>(eng.objects.size()));
    for (const ObjectEntry& o : eng.objects) {
        w.text(withoutDirectory(o.picture));
        w.text(o.name);
    }

    const SlotGroups groups = groupSlots(eng.variables);
    w.number(groups.named);
    int parts = workers > 0 ? workers : workerCount(groups.lines, kSaveLinesPerPart);
    parts = static_cast<int>(std::min<size_t>(static_cast<size_t>(parts), groups.count()));
    if (parts <= 1)
        writeVariables(w, eng.variables, 0, eng.variables.size());
    else if (!writeVariablesTogether(w, eng.variables, groups, parts))
        w.fail();
}

// playTime plus the milliseconds the host counted since its previous report, added in the
// script's 32-bit arithmetic as MSECSCOUNT adds them; a negative total starts again from 0.
void updatePlayTime() {
    const int32_t elapsed = callHost(ZLT_CB_GET_MS_COUNT, ZLTCallArgs{});
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(eng.playTime) + static_cast<uint32_t>(elapsed));
    eng.playTime = sum < 0 ? 0 : sum;
}

// Runs the ONGSAVE handlers (when asked to) and writes the state into `file` with every variable at its
// outermost value. False when the handlers or the locals failed (their error stands) or when
// the content could not be written whole (`written` is then false).
bool buildState(ReplacementFile& file, int workers, bool runHandlers, bool& written) {
    const uint32_t jc = eng.jumpCounter;
    if (runHandlers) runEventHandlers(u"ONGSAVE");
    if (stopped(jc)) return false;
    SwappedLocals side = swapOutLocals();
    if (failed()) return false;
    refreshPlaylist();
    updatePlayTime();
    StateWriter w(file);
    writeState(w, workers);
    written = w.finish();
    swapInLocals(side);
    return !failed() && written;
}

// ---- Reading the file ----------------------------------------------------------------------

// The file's bytes as 16-bit units (a trailing odd byte is not a unit), in memory of their
// own: from the heap, or for a large file mapped (where the system can, in large pages, which
// cost far fewer first touches than small ones). A large file read by a crew also has its
// line ends marked, one bit a unit, so that lines are passed without looking at their units.
class StateUnits {
public:
    StateUnits() = default;
    StateUnits(const StateUnits&) = delete;
    StateUnits& operator=(const StateUnits&) = delete;
    ~StateUnits() { release(); }

    const char16_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Bit i of word i / 64 is set when unit i is the LF of a CR LF; null when not marked.
    const uint64_t* lineEnds() const { return ends_.get(); }
    // Takes heap memory that `bytes` bytes were read into.
    void adopt(std::unique_ptr<char16_t[]> memory, size_t bytes) {
        release();
        heap_ = std::move(memory);
        data_ = heap_.get();
        setBytes(bytes);
    }
    // New mapped memory to read `bytes` bytes into (null when there is none), and room for
    // the marks of their line ends where the bytes are the units as they are read (the
    // caller sets every word).
    char16_t* mapped(size_t bytes) {
        release();
        // Whole large pages: the system then gives the memory in large pages from its start.
        constexpr size_t kLargePage = size_t{2} << 20;
        const size_t length = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        ::madvise(p, length, MADV_HUGEPAGE);
        mapped_ = length;
        data_ = static_cast<char16_t*>(p);
        if constexpr (std::endian::native == std::endian::little)
            ends_ = std::make_unique_for_overwrite<uint64_t[]>(bytes / 2 / 64 + 1);
        return data_;
    }
    uint64_t* lineEndWords() { return ends_.get(); }  // null when not marked
    // The units read into the mapped memory: `bytes` bytes at data().
    void setBytes(size_t bytes) {
        size_ = bytes / 2;
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < size_; ++i) data_[i] = static_cast<char16_t>((data_[i] >> 8) | (data_[i] << 8));
        }
    }
    void release() {
        if (mapped_ > 0) ::munmap(data_, mapped_);
        heap_.reset();
        ends_.reset();
        data_ = nullptr;
        size_ = mapped_ = 0;
    }

private:
    std::unique_ptr<char16_t[]> heap_;
    std::unique_ptr<uint64_t[]> ends_;
    char16_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes mapped at data_, 0 when it is heap memory
};

// An open file that closes with its holder.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The size of a regular file of less than 1 GiB, 0 for anything else (then only a hint).
size_t regularSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (off_t{1} << 30))
        return static_cast<size_t>(st.st_size);
    return 0;
}

// Reads the whole file (from where its position stands, the start); false when it cannot be read.
bool readWhole(int fd, size_t sizeHint, StateUnits& out) {
    // The size is a hint only: the file is read up to its end whatever it says.
    size_t capacity = sizeHint > 0 ? sizeHint + 2 : size_t{1} << 16;  // room to see the end in the same buffer
    auto buffer = std::make_unique_for_overwrite<char16_t[]>(capacity / 2 + 1);
    size_t used = 0;  // bytes
    for (;;) {
        if (used == capacity) {
            const size_t larger = capacity * 2;
            auto grown = std::make_unique_for_overwrite<char16_t[]>(larger / 2 + 1);
            std::memcpy(grown.get(), buffer.get(), used);
            buffer = std::move(grown);
            capacity = larger;
        }
        const ssize_t got = ::read(fd, reinterpret_cast<char*>(buffer.get()) + used, capacity - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    out.adopt(std::move(buffer), used);
    return true;
}

// Marks the line ends among units [from, to) of t in `words` (word w for units 64 w ..),
// from a multiple of 64, every word of the range set. The unit at `from` is taken to follow
// no CR: the unit before it belongs to another piece.
void markLineEnds(const char16_t* t, size_t from, size_t to, uint64_t* words) {
    bool crBefore = false;
    for (size_t w = from / 64; w * 64 < to; ++w) {
        const size_t first = w * 64, n = std::min<size_t>(64, to - first);
        uint64_t lf = 0, cr = 0;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i lfV = _mm_set1_epi16(u'\n');
        const __m128i crV = _mm_set1_epi16(u'\r');
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + first + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + first + i + 8));
            const auto bits = [](__m128i x, __m128i y) {
                return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(x, y))));
            };
            lf |= bits(_mm_cmpeq_epi16(a, lfV), _mm_cmpeq_epi16(b, lfV)) << i;
            cr |= bits(_mm_cmpeq_epi16(a, crV), _mm_cmpeq_epi16(b, crV)) << i;
        }
#endif
        for (; i < n; ++i) {
            lf |= uint64_t{t[first + i] == u'\n'} << i;
            cr |= uint64_t{t[first + i] == u'\r'} << i;
        }
        words[w] = lf & ((cr << 1) | uint64_t{crBefore});
        crBefore = (cr >> 63) != 0;
    }
}

// A file of `size` bytes read on the crew in pieces side by side, each piece's line ends
// marked as it comes in (where StateUnits keeps marks); false (and nothing read) when it could
// not be, or turned out not to have that size (it is changing). The file's position stays
// where it was.
bool readTogether(WorkerCrew& crew, int fd, size_t size, StateUnits& out) {
    constexpr size_t kPiece = size_t{1} << 19;  // bytes; a multiple of 128, so pieces mark whole words
    char* into = reinterpret_cast<char*>(out.mapped(size));
    if (into == nullptr) return false;
    const auto* t = reinterpret_cast<const char16_t*>(into);
    uint64_t* marks = out.lineEndWords();
    const size_t units = size / 2, pieces = (size + kPiece - 1) / kPiece;
    std::atomic<bool> ok = true;
    WorkQueue queue(pieces);
    crew.run([&](int) {
        for (size_t j; ok.load(std::memory_order_relaxed) && queue.take(j);) {
            if (!readFileRange(fd, into, j * kPiece, std::min(size, (j + 1) * kPiece))) ok = false;
            if (marks) markLineEnds(t, j * kPiece / 2, std::min(units, (j + 1) * kPiece / 2), marks);
        }
    });
    char more = 0;
    if (!ok || ::pread(fd, &more, 1, static_cast<off_t>(size)) != 0) {
        out.release();
        return false;
    }
    // The first unit of each piece, now that the one before it is there too.
    for (size_t j = 1; marks && j < pieces; ++j) {
        const size_t i = j * kPiece / 2;
        if (i < units && t[i] == u'\n' && t[i - 1] == u'\r') marks[i / 64] |= 1;
    }
    out.setBytes(size);
    return true;
}

// The index of the count-th LF after `from` that follows a CR (lines are cut at every CR LF,
// as splitLines cuts them); npos when the units hold fewer, with `count` lowered by the
// number they hold. count is at least 1.
size_t lineFeedAfter(const char16_t* t, size_t n, size_t from, uint64_t& count) {
    size_t i = from + 1;  // a line feed at `from` has no CR of this line before it
#if defined(__SSE2__)
    // Sixteen units at a time: where a unit is an LF and the one before it a CR.
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const auto endsAt = [&](size_t at) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at - 1));
        return _mm_and_si128(_mm_cmpeq_epi16(cur, lf), _mm_cmpeq_epi16(prev, cr));
    };
    for (; i + 16 <= n; i += 16) {
        // One bit per unit; lines hold several units, so few bits are set.
        for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(endsAt(i), endsAt(i + 8))));
             hits != 0; hits &= hits - 1)
            if (--count == 0) return i + static_cast<size_t>(std::countr_zero(hits));
    }
#endif
    for (; i < n; ++i)
        if (t[i] == u'\n' && t[i - 1] == u'\r' && --count == 0) return i;
    return npos;
}

// lineFeedAfter over the marks of StateUnits::lineEnds: the same answer, a word at a time.
size_t markedLineFeedAfter(const uint64_t* words, size_t n, size_t from, uint64_t& count) {
    const size_t i = from + 1;
    if (i >= n) return npos;
    const size_t last = (n - 1) / 64;  // the marks stop at n
    size_t w = i / 64;
    uint64_t word = words[w] & (~uint64_t{0} << (i % 64));
    for (;;) {
        const auto marks = static_cast<uint64_t>(std::popcount(word));
        if (marks >= count) {
            for (; count > 1; --count) word &= word - 1;
            return w * 64 + static_cast<size_t>(std::countr_zero(word));
        }
        count -= marks;
        if (w == last) return npos;
        word = words[++w];
    }
}

// The number a stored line holds, read as textToNumber reads its decoded text; an optional
// minus and up to ten digits, the common case, are read here.
int32_t storedNumber(TextView stored) {
    const size_t n = stored.size();
    const bool negative = n > 1 && stored[0] == kStoredMinus;
    size_t k = negative ? 1 : 0;
    if (n == 0 || n - k > 10) return textToNumber(shiftDecode(stored)).value;
    uint32_t value = 0;
    for (; k < n; ++k) {
        const uint32_t digit = static_cast<uint32_t>(stored[k]) - kStoredZero;
        if (digit > 9) return textToNumber(shiftDecode(stored)).value;
        value = value * 10u + digit;
    }
    return static_cast<int32_t>(negative ? 0u - value : value);  // wraps like textToNumber
}

// `stored` decoded into `out`, whose memory is used again unless it is far too large.
void decodeInto(Text& out, TextView stored) {
    const size_t n = stored.size();
    if (out.capacity() > 2 * n + 64) out = Text();
    if (out.size() != n) out.resize(n);
    unshiftUnits(out.data(), stored.data(), n);
}

// An empty line is an absent text.
void decodeInto(OptText& out, TextView stored) {
    if (stored.empty()) {
        out.reset();
        return;
    }
    if (!out) out.emplace();
    decodeInto(*out, stored);
}

// Reads the lines of the file in order, from the first, each as it is stored; a line is
// found only when it is read or passed. Reading past the last line gives empty lines
// (validation has made sure that a restore never gets there).
class LineReader {
public:
    // Reads from the line that starts at unit `at`.
    explicit LineReader(const StateUnits& units, size_t at = 0)
        : t_(units.data()), n_(units.size()), ends_(units.lineEnds()), next_(at) {}

    // True while at least one more line exists.
    bool more() const { return next_ != npos; }
    // The unit where the next line starts (npos when there is none).
    size_t position() const { return next_; }

    // The next line; false (and an empty line) when there is none.
    bool next(TextView& line) {
        if (next_ == npos) {
            line = TextView();
            return false;
        }
        uint64_t one = 1;
        const size_t lf = lineFeedAfter(next_, one);
        const size_t end = lf == npos ? n_ : lf - 1;
        line = TextView(t_ + next_, end - next_);
        next_ = lf == npos ? npos : lf + 1;
        return true;
    }
    TextView stored() {
        TextView line;
        next(line);
        return line;
    }
    int32_t number() {
        int32_t value = 0;
        if (!plainNumber(value)) value = storedNumber(stored());
        return value;
    }
    bool flag() { return number() != 0; }
    Text text() {
        Text t;
        decodeInto(t, stored());
        return t;
    }
    OptText optText() {
        OptText t;
        decodeInto(t, stored());
        return t;
    }
    // Reads a number line that must exist.
    bool number(int32_t& out) {
        if (plainNumber(out)) return true;
        TextView line;
        if (!next(line)) return false;
        out = storedNumber(line);
        return true;
    }

    // Passes over `count` lines (counts come from the file, so count may be anything);
    // false when fewer are left, and then none is.
    bool skip(int64_t count) {
        if (count <= 0) return true;
        if (next_ == npos) return false;
        auto ends = static_cast<uint64_t>(count);
        const size_t lf = lineFeedAfter(next_, ends);
        if (lf != npos) {
            next_ = lf + 1;
            return true;
        }
        // The line after the last line end is the last line: it ends the count if it is the
        // one line still missing.
        next_ = npos;
        return ends == 1;
    }

private:
    // Reads the next line when it is what saves write for numbers, an optional minus and one
    // to ten digits followed by CR LF, and gives the number storedNumber would give; false
    // (having read nothing) for any other line.
    bool plainNumber(int32_t& out) {
        if (next_ == npos) return false;
        size_t i = next_;
        const bool negative = i < n_ && t_[i] == kStoredMinus;
        if (negative) ++i;
        const size_t first = i;
        uint32_t value = 0;
        for (; i < n_ && i - first < 10; ++i) {
            const uint32_t digit = static_cast<uint32_t>(t_[i]) - kStoredZero;
            if (digit > 9) break;
            value = value * 10u + digit;
        }
        if (i == first || i + 1 >= n_ || t_[i] != u'\r' || t_[i + 1] != u'\n') return false;
        next_ = i + 2;
        out = static_cast<int32_t>(negative ? 0u - value : value);  // wraps like textToNumber
        return true;
    }

    size_t lineFeedAfter(size_t from, uint64_t& count) const {
        return ends_ ? markedLineFeedAfter(ends_, n_, from, count) : zlt::lineFeedAfter(t_, n_, from, count);
    }

    const char16_t* t_;
    size_t n_;
    const uint64_t* ends_;  // the line ends marked, or null
    size_t next_;  // start of the next line; npos once every line has been read
};

// ---- Checking the file --------------------------------------------------------------------

// The checks walk the lines once, in order, reading only the counts and numbers they check;
// a count is backed by the file when that many lines can actually be passed.

// Selections may be "none" (-1) or an index; anything below -1 would index nothing.
bool validSelection(int32_t s) { return s >= -1; }

// Reads a count line that must exist and lie in lo .. hi.
bool readCount(LineReader& r, int64_t lo, int64_t hi, int32_t& out) {
    return r.number(out) && out >= lo && out <= hi;
}

bool validateAction(LineReader& r) {
    int32_t lines = 0;
    if (!r.skip(2) || !r.number(lines) || lines < 0) return false;  // picture, description
    for (int32_t i = 0; i < lines; ++i) {
        int32_t lineNumber = 0;
        if (!r.skip(1) || !r.number(lineNumber) || lineNumber < 0) return false;
    }
    int32_t location = 0, line = 0;
    if (!r.number(location) || !r.skip(1) || !r.number(line) || !r.skip(1)) return false;  // action, tracksLines
    // Code the host ran directly records no location (-1); such actions are saved too.
    return location >= -1 && line >= 0;
}

// Where a variable record starts in the file (the unit of its slot line), and its slot.
struct RecordStart {
    size_t at;
    int32_t slot;
};
using RecordStarts = std::vector<RecordStart>;

bool validateVariable(LineReader& r, int32_t& previousSlot, RecordStarts& records) {
    const size_t at = r.position();
    int32_t slot = 0;
    if (!r.number(slot)) return false;
    const int64_t slots = std::min<int64_t>(VAR_SLOTS, static_cast<int64_t>(eng.variables.size()));
    if (slot <= previousSlot || slot >= slots) return false;
    previousSlot = slot;
    int32_t elements = 0, indices = 0;
    if (!r.skip(1) || !r.number(elements) || elements < 0) return false;  // name
    if (!r.skip(int64_t{elements} * 2) || !r.number(indices) || indices < 0) return false;
    if (!r.skip(int64_t{indices} * 2)) return false;
    records.push_back({at, slot});
    return true;
}

// The whole walk of the file; true when every count is in range and backed by lines.
// `records` gets where each variable record starts.
bool validateState(const StateUnits& units, RecordStarts& records) {
    LineReader r(units);
    TextView fixed[kFixedLines];
    for (TextView& line : fixed)
        if (!r.next(line)) return false;
    if (fixed[0] != kHeader || fixed[1] != kVersion) return false;
    if (systemNumber(u"DEBUG") == 0 && storedNumber(fixed[2]) != eng.gameChecksum) return false;
    if (storedNumber(fixed[15]) < 0) return false;
    const int32_t selAction = storedNumber(fixed[4]);
    const int32_t selObject = storedNumber(fixed[5]);
    if (!validSelection(selAction) || !validSelection(selObject)) return false;

    int32_t n = 0;
    if (!readCount(r, 0, MAX_PLAYLIST, n) || !r.skip(n) || !r.more()) return false;
    if (!readCount(r, 0, MAX_INCLUDED_FILES, n) || !r.skip(n) || !r.more()) return false;

    if (!readCount(r, 0, MAX_ACTIONS, n) || n <= selAction) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!validateAction(r)) return false;
    if (!r.more()) return false;

    if (!readCount(r, 0, MAX_OBJECTS, n) || n <= selObject || !r.skip(int64_t{n} * 2) || !r.more()) return false;

    if (!readCount(r, 0, INT32_MAX, n)) return false;
    // A record takes at least eleven units (a slot, an empty name and two counts of 0 with
    // their line ends), so the file backs no more records than that.
    records.reserve(std::min(static_cast<size_t>(n), units.size() / 11));
    int32_t previousSlot = -1;
    for (int32_t i = 0; i < n; ++i)
        if (!validateVariable(r, previousSlot, records)) return false;
    return r.more();
}

// ---- Restoring --------------------------------------------------------------------------

OptText pictureInGame(Text stored) {
    if (stored.empty()) return {};
    return eng.gameDirectory + stored;
}

void readAction(LineReader& r) {
    ActionEntry a;
    a.picture = pictureInGame(r.text());
    a.description = r.text();
    auto code = std::make_shared<PreparedCode>();
    const int32_t lines = r.number();
    code->lines.reserve(static_cast<size_t>(lines));
    for (int32_t i = 0; i < lines; ++i) {
        Text text = r.text();
        const int32_t lineNumber = r.number();
        code->lines.push_back(parseLine(std::move(text), lineNumber));
    }
    a.code = std::move(code);
    a.location = r.number();
    a.action = r.number();
    a.line = r.number();
    a.tracksLines = r.flag();
    eng.actions.push_back(std::move(a));
}

// The text keys of a record into `keys`, whose tree nodes are used again for them.
void readKeys(LineReader& r, int32_t count, TextIndexMap& keys) {
    TextIndexMap read;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = r.number();
        const TextView key = r.stored();
        TextIndexMap::node_type node = keys.empty() ? TextIndexMap::node_type() : keys.extract(keys.begin());
        if (node.empty()) {
            Text decoded;
            decodeInto(decoded, key);
            read.emplace_hint(read.end(), std::move(decoded), index);  // of two equal keys the first stays
            continue;
        }
        decodeInto(node.key(), key);
        node.mapped() = index;
        read.insert(read.end(), std::move(node));
    }
    keys.swap(read);
}

// One variable record into its slot of `table`, over whatever the slot held.
void readVariable(LineReader& r, Variable& v) {
    const TextView name = r.stored();
    const int32_t elements = r.number();
    if (name.empty()) {
        // A slot without a name is a free slot and must stay empty.
        r.skip(int64_t{elements} * 2);
        r.skip(int64_t{r.number()} * 2);
        v.free();
        return;
    }
    decodeInto(v.name, name);
    auto& list = v.content.elements;
    list.resize(static_cast<size_t>(elements));
    for (Element& e : list) {
        e.number = r.number();
        decodeInto(e.text, r.stored());
    }
    const int32_t keys = r.number();
    if (keys == 0)
        v.content.indices.clear();
    else
        readKeys(r, keys, v.content.indices);
}

// A large state is read and restored by a crew, a part for every kOpenUnitsPerPart units of
// the file.
constexpr size_t kOpenUnitsPerPart = size_t{1} << 18;

// The records [first, last) of `records` into their slots of `table`, slot by slot: a
// recorded slot takes its record, every other slot from the slot of record `first` (0 for
// the first record) up to that of record `last` (the end of the table after the last) is
// freed. The memory a slot held serves its new content where it can, which spares most of
// the freeing and allocating when the saved world resembles the running one. Only those
// slots are touched, so that runs of records of their own can be read side by side.
void readRecords(const StateUnits& units, const RecordStarts& records, size_t first, size_t last,
                 VariableTable& table) {
    const size_t from = first == 0 ? 0 : static_cast<size_t>(records[first].slot);
    const size_t to = last == records.size() ? table.size() : static_cast<size_t>(records[last].slot);
    size_t done = from;  // slots below this are finished
    SlotLookahead ahead(table, from, to);
    for (size_t i = first; i < last; ++i) {
        LineReader r(units, records[i].at);
        const auto slot = static_cast<size_t>(r.number());
        for (done = table.nextReached(done); done < slot; done = table.nextReached(done + 1)) table[done].free();
        ahead.before(slot);
        readVariable(r, table[slot]);
        done = slot + 1;
    }
    for (done = table.nextReached(done); done < to; done = table.nextReached(done + 1)) table[done].free();
}

// Reads the variable records into `table` (VAR_SLOTS slots), as readRecords does, and
// frees `done` meanwhile; with a crew, runs of records of about kOpenGroupUnits units of the
// file are read side by side.
void readVariables(const StateUnits& units, const RecordStarts& records, VariableTable& table,
                   VariableTable& done, WorkerCrew* crew) {
    constexpr size_t kOpenGroupUnits = size_t{1} << 15;
    const size_t count = records.size();
    std::vector<size_t> groupStart{0};
    for (size_t i = 1; i < count; ++i)
        if (records[i].at - records[groupStart.back()].at >= kOpenGroupUnits) groupStart.push_back(i);
    groupStart.push_back(count);
    const size_t groups = groupStart.size() - 1;
    if (crew == nullptr || groups < 2) {
        readRecords(units, records, 0, count, table);
        done.unmake();
        return;
    }
    // The parts fill disjoint slots and touch nothing else (the last one frees `done`
    // first); memory running out in one of them reaches the caller once every part has ended.
    const int last = crew->parts() - 1;
    WorkQueue queue(groups);
    crew->run([&](int k) {
        if (k == last) done.unmake();
        for (size_t g; queue.take(g);) readRecords(units, records, groupStart[g], groupStart[g + 1], table);
    });
}

// Frees every slot of a table that is being read into, unless told that the reading ended.
class EmptiedUnlessRead {
public:
    explicit EmptiedUnlessRead(VariableTable& table) : table_(table) {}
    EmptiedUnlessRead(const EmptiedUnlessRead&) = delete;
    EmptiedUnlessRead& operator=(const EmptiedUnlessRead&) = delete;
    ~EmptiedUnlessRead() {
        if (!read_) table_.freeAll();
    }
    void read() { read_ = true; }

private:
    VariableTable& table_;
    bool read_ = false;
};

void showRestoredState() {
    const bool panes[] = {eng.showActions, eng.showObjects, eng.showStat, eng.showInput};
    for (int pane = 0; pane < 4; ++pane) {
        ZLTCallArgs a;
        a.num1 = pane;
        a.num2 = panes[pane] ? 1 : 0;
        callHost(ZLT_CB_SHOW_WINDOW, a);
    }
    ZLTCallArgs input;
    input.text = textOrNull(eng.inputText);
    callHost(ZLT_CB_SET_INPUT_TEXT, input);

    const OptText image = eng.viewPath ? OptText(eng.gameDirectory + *eng.viewPath) : OptText();
    ZLTCallArgs view;
    view.text = textOrNull(image);
    callHost(ZLT_CB_SHOW_IMAGE, view);

    callHost(ZLT_CB_CLOSE_FILE, ZLTCallArgs{});
    replayPlaylist();
    ZLTCallArgs timer;
    timer.num1 = eng.counterInterval;
    callHost(ZLT_CB_SET_TIMER, timer);
}

// The variables of the state, read into the table the running world used (for its memory),
// which then becomes the table again; the table that stood in for it meanwhile is freed
// while they are read. No host code runs until they are all read, so nothing sees the table
// before that; should memory run out on the way, the table is left empty, as the stand-in
// was. A table that was never made holds no names, and a state that passed the checks
// against it holds none either: then the stand-in simply stays.
void restoreVariables(const StateUnits& units, const RecordStarts& records, VariableTable& previous,
                      WorkerCrew* crew) {
    VariableTable none;
    if (!previous.made()) {
        readVariables(units, records, eng.variables, none, crew);
        return;
    }
    eng.variables.swap(previous);
    // The recorded slots join the reaches before any is read (a failure on the way frees
    // everything inside them); once all are read, they are the only slots in use.
    const auto reachRecorded = [&] {
        for (const RecordStart& record : records) eng.variables.reachSlot(static_cast<size_t>(record.slot));
    };
    reachRecorded();
    EmptiedUnlessRead emptied(eng.variables);
    readVariables(units, records, eng.variables, previous, crew);
    emptied.read();
    eng.variables.resetReach();
    reachRecorded();
}

// Replaces the world with the validated state in `units`, whose variable records start
// where `records` says, up to the variables. Returns the name of the state's location.
Text replaceWorld(const StateUnits& units, const RecordStarts& records, WorkerCrew* crew) {
    ++eng.jumpCounter;
    // The running world's variables are set aside until the state's own are read into their
    // memory; until then the table is an empty one, not made yet (it reads as the one that
    // clearWorld leaves and is made should the host look up a name in the callbacks in
    // between), and that is what the host sees.
    VariableTable previous;
    previous.swap(eng.variables);
    clearWorld();

    LineReader r(units);
    r.skip(3);  // header, version, checksum
    eng.playTime = r.number();
    callHost(ZLT_CB_GET_MS_COUNT, ZLTCallArgs{});  // restarts the host's elapsed-time measure
    eng.selectedAction = r.number();
    eng.selectedObject = r.number();
    eng.viewPath = r.optText();
    eng.inputText = r.optText();
    eng.mainText = r.optText();
    eng.statText = r.optText();
    const Text locationName = r.text();
    eng.showActions = r.flag();
    eng.showObjects = r.flag();
    eng.showStat = r.flag();
    eng.showInput = r.flag();
    eng.counterInterval = r.number();

    for (int32_t i = 0, n = r.number(); i < n; ++i) eng.playlist.push_back(r.text());
    for (int32_t i = 0, n = r.number(); i < n; ++i) eng.includedFiles.push_back(r.text());
    for (int32_t i = 0, n = r.number(); i < n; ++i) readAction(r);
    for (int32_t i = 0, n = r.number(); i < n; ++i) {
        ObjectEntry o;
        o.picture = pictureInGame(r.text());
        o.name = r.text();
        eng.objects.push_back(std::move(o));
    }
    restoreVariables(units, records, previous, crew);
    return locationName;
}

// The rest of a load once the world holds the state: the included files, the location, the
// host's panes and sounds, the ONGLOAD handlers.
void finishRestore(const Text& locationName) {
    eng.mainTextChanged = eng.statTextChanged = eng.actionsChanged = eng.objectsChanged = true;
    reloadIncludedFiles();
    eng.currentLocation = locationName.empty() ? -1 : findLocation(locationName);
    if (failed()) return;

    showRestoredState();
    runEventHandlers(u"ONGLOAD");
}

}  // namespace

bool saveGameState(TextView path, int workers, bool runHandlers) {
    // A save named with backslashes or in other letter case goes where the name leads.
    ReplacementFile file(resolveOpenPath(toUtf8(path), toUtf8(eng.gameDirectory), true));
    if (!file.create()) {
        setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    bool written = true;
    if (!buildState(file, workers, runHandlers, written)) {
        if (!written && !failed()) setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    if (!file.commit()) {
        setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

void loadGameState(TextView path, int workers) {
    const std::string name = resolveOpenPath(toUtf8(path), toUtf8(eng.gameDirectory), false);
    // Only a regular file: a named pipe would block the engine's thread for good.
    const OpenFile file{openRegularFile(name)};
    removeStaleTemporaries(folderOf(name));
    if (file.fd < 0) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    // A large file is read and its variables restored by a crew, a part for every
    // kOpenUnitsPerPart units.
    const size_t size = regularSize(file.fd);
    const int parts = workers > 0 ? workers : workerCount(size / 2, kOpenUnitsPerPart);
    std::optional<WorkerCrew> crew;
    if (parts > 1) crew.emplace(parts);

    StateUnits units;
    if (!(crew && size > 0 && readTogether(*crew, file.fd, size, units)) && !readWhole(file.fd, size, units)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    RecordStarts records;
    if (!validateState(units, records)) {
        setError(ERR_CANT_LOAD_FILE);
        return;
    }
    const Text locationName = replaceWorld(units, records, crew ? &*crew : nullptr);
    // The file and the threads are not needed any more, whatever the handlers do.
    units.release();
    crew.reset();
    finishRestore(locationName);
}

}  // namespace zlt
