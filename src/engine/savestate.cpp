// Saved states: the run-time world written to one UTF-16 LE file of CR LF lines (the two
// header lines plain, every other line character-shifted) and read back.
//
// Invariants: a save replaces its file only once the whole new content is written and
// flushed (temporary file in the same folder, then rename), so a failed save leaves the old
// file as it was; the content goes to the temporary file in parts as it is encoded. A load
// walks and checks the whole file before it changes anything, so a bad or hostile file is
// error 105 with the running game untouched, and nothing is sized from a count that the
// file's own length does not back. A load then reads the variables into the slots of the
// table the running world used, using their memory again; the table stands empty (as
// clearWorld leaves it) for as long as the rest of the world is being replaced, and every
// slot the state does not name is freed, so nothing of the old world stays.
#include "savestate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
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
#include "variables.h"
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

// How many decimal digits u has.
size_t digitCount(uint32_t u) {
    size_t count = 1;
    for (uint32_t limit = 10; count < 10 && u >= limit; limit *= 10) ++count;
    return count;
}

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
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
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

    bool write(const char* bytes, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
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
        const size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target_.substr(0, slash);
        const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
// the texts of the one kTexts ahead. It only reads the table; it changes nothing.
class SlotLookahead {
public:
    explicit SlotLookahead(const std::vector<Variable>& table) : t_(table) {}

    // Called before slot `slot` is handled; slots come in increasing order.
    void before(size_t slot) {
        while (ahead_[0] <= slot && ahead_[0] < t_.size()) {
            for (size_t k = 0; k < kArrays; ++k) ahead_[k] = ahead_[k + 1];
            ahead_[kArrays] = namedFrom(ahead_[kArrays - 1] + 1);
            if (ahead_[kArrays] < t_.size()) fetchElements(t_[ahead_[kArrays]]);
            if (ahead_[kTexts] < t_.size()) fetchTexts(t_[ahead_[kTexts]]);
        }
    }

private:
    static constexpr size_t kArrays = 2;
    static constexpr size_t kTexts = 1;
    static constexpr size_t kLine = 64;      // bytes the processor fetches at once
    static constexpr size_t kMostLines = 8;  // of one element array; the rest streams in
    static constexpr size_t kMostTexts = 16;

    size_t namedFrom(size_t slot) const {
        while (slot < t_.size() && t_[slot].isFree()) ++slot;
        return slot;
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

    const std::vector<Variable>& t_;
    // ahead_[k]: the k-th named slot after the current one (slot 0 and the first named
    // slots until started); t_.size() where there is none.
    size_t ahead_[kArrays + 1] = {};
};

// ---- Writing the lines --------------------------------------------------------------------

// Encodes the lines of the state into a buffer of fixed size that goes to the file whenever
// it fills, so that the whole text never exists in memory at once. Every unit but those of
// the plain lines and the CR LF ends is shifted on the way; numbers are written as
// numberToText writes them, straight into the buffer. A failed write is remembered and
// reported by finish(); what follows it is encoded but no longer written.
class StateWriter {
public:
    explicit StateWriter(ReplacementFile& file)
        : file_(file), buffer_(std::make_unique_for_overwrite<char16_t[]>(kUnits)) {}

    void plain(TextView t) {
        put(t, false);
        lineEnd();
    }
    void text(TextView t) {
        if (kUnits - used_ >= t.size() + 2) {
            // The common case: the whole line fits.
            char16_t* out = buffer_.get() + used_;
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
        char16_t* out = buffer_.get() + used_;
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
        used_ = static_cast<size_t>(out - buffer_.get());
    }
    void flag(bool b) { number(b ? 1 : 0); }

    // Writes what is left in the buffer; true when every write succeeded.
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr size_t kUnits = size_t{1} << 17;  // 256 KiB
    static constexpr size_t kNumberUnits = 11;         // "-2147483648"

    void room(size_t units) {
        if (kUnits - used_ < units) flush();
    }
    void put(TextView t, bool shifted) {
        while (!t.empty()) {
            if (used_ == kUnits) flush();
            const size_t n = std::min(t.size(), kUnits - used_);
            char16_t* out = buffer_.get() + used_;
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
        if (ok_ && used_ > 0) {
            if constexpr (std::endian::native == std::endian::little) {
                // The units' own memory is their UTF-16 little-endian form.
                ok_ = file_.write(reinterpret_cast<const char*>(buffer_.get()), used_ * sizeof(char16_t));
            } else {
                std::string bytes;
                bytes.reserve(used_ * 2);
                for (size_t k = 0; k < used_; ++k) {
                    bytes.push_back(static_cast<char>(buffer_[k] & 0xFF));
                    bytes.push_back(static_cast<char>(buffer_[k] >> 8));
                }
                ok_ = file_.write(bytes.data(), bytes.size());
            }
        }
        used_ = 0;
    }

    ReplacementFile& file_;
    std::unique_ptr<char16_t[]> buffer_;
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

void writeState(StateWriter& w) {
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

    int32_t named = 0;
    for (const Variable& v : eng.variables) named += v.isFree() ? 0 : 1;
    w.number(named);
    SlotLookahead ahead(eng.variables);
    for (size_t slot = 0; slot < eng.variables.size(); ++slot) {
        if (eng.variables[slot].isFree()) continue;
        ahead.before(slot);
        writeVariable(w, static_cast<int32_t>(slot), eng.variables[slot]);
    }
}

// playTime plus the milliseconds the host counted since its previous report, added in the
// script's 32-bit arithmetic as MSECSCOUNT adds them; a negative total starts again from 0.
void updatePlayTime() {
    const int32_t elapsed = callHost(ZLT_CB_GET_MS_COUNT, ZLTCallArgs{});
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(eng.playTime) + static_cast<uint32_t>(elapsed));
    eng.playTime = sum < 0 ? 0 : sum;
}

// Runs the ONGSAVE handlers and writes the state into `file` with every variable at its
// outermost value. False when the handlers or the locals failed (their error stands) or when
// the content could not be written whole (`written` is then false).
bool buildState(ReplacementFile& file, bool& written) {
    const uint32_t jc = eng.jumpCounter;
    runEventHandlers(u"ONGSAVE");
    if (stopped(jc)) return false;
    SwappedLocals side = swapOutLocals();
    if (failed()) return false;
    refreshPlaylist();
    updatePlayTime();
    StateWriter w(file);
    writeState(w);
    written = w.finish();
    swapInLocals(side);
    return !failed() && written;
}

// ---- Reading the file ----------------------------------------------------------------------

// The file's bytes as 16-bit units (a trailing odd byte is not a unit).
struct StateUnits {
    std::unique_ptr<char16_t[]> data;
    size_t size = 0;
};

// Reads the whole file; false when it cannot be opened or read.
bool readStateUnits(TextView path, StateUnits& out) {
    const std::string name = toUtf8(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The size is a hint only: the file is read up to its end whatever it says.
    struct stat st {};
    size_t capacity = size_t{1} << 16;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (off_t{1} << 30))
        capacity = static_cast<size_t>(st.st_size) + 2;  // room to see the end in the same buffer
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
    out.size = used / 2;
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < out.size; ++i) {
            const char16_t u = buffer[i];
            buffer[i] = static_cast<char16_t>((u >> 8) | (u << 8));
        }
    }
    out.data = std::move(buffer);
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
    explicit LineReader(const StateUnits& units) : t_(units.data.get()), n_(units.size) {}

    // True while at least one more line exists.
    bool more() const { return next_ != npos; }

    // The next line; false (and an empty line) when there is none.
    bool next(TextView& line) {
        if (next_ == npos) {
            line = TextView();
            return false;
        }
        uint64_t one = 1;
        const size_t lf = lineFeedAfter(t_, n_, next_, one);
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
        const size_t lf = lineFeedAfter(t_, n_, next_, ends);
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

    const char16_t* t_;
    size_t n_;
    size_t next_ = 0;  // start of the next line; npos once every line has been read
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

bool validateVariable(LineReader& r, int32_t& previousSlot) {
    int32_t slot = 0;
    if (!r.number(slot)) return false;
    const int64_t slots = std::min<int64_t>(VAR_SLOTS, static_cast<int64_t>(eng.variables.size()));
    if (slot <= previousSlot || slot >= slots) return false;
    previousSlot = slot;
    int32_t elements = 0, indices = 0;
    if (!r.skip(1) || !r.number(elements) || elements < 0) return false;  // name
    if (!r.skip(int64_t{elements} * 2) || !r.number(indices) || indices < 0) return false;
    return r.skip(int64_t{indices} * 2);
}

// The whole walk of the file; true when every count is in range and backed by lines.
bool validateState(const StateUnits& units) {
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
    int32_t previousSlot = -1;
    for (int32_t i = 0; i < n; ++i)
        if (!validateVariable(r, previousSlot)) return false;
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

void freeSlot(Variable& v) {
    if (!v.isFree() || !v.content.empty()) v = Variable{};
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
        freeSlot(v);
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

// Reads the variable records into `table` (VAR_SLOTS slots), slot by slot: a recorded slot
// takes its record, every other slot is freed. The memory a slot held serves its new
// content where it can, which spares most of the freeing and allocating when the saved
// world resembles the running one.
void readVariables(LineReader& r, int32_t count, std::vector<Variable>& table) {
    size_t done = 0;  // slots below this are finished
    SlotLookahead ahead(table);
    for (int32_t i = 0; i < count; ++i) {
        const auto slot = static_cast<size_t>(r.number());
        for (; done < slot; ++done) freeSlot(table[done]);
        ahead.before(slot);
        readVariable(r, table[slot]);
        done = slot + 1;
    }
    for (; done < table.size(); ++done) freeSlot(table[done]);
}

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
// which then becomes the table again; `previous` is left with the table that stood in for
// it meanwhile. A table that was never made holds no names, and a state that passed the
// checks against it holds none either: then the stand-in simply stays.
void restoreVariables(LineReader& r, std::vector<Variable>& previous) {
    const int32_t count = r.number();
    if (previous.size() != static_cast<size_t>(VAR_SLOTS)) {
        readVariables(r, count, eng.variables);
        return;
    }
    readVariables(r, count, previous);
    eng.variables.swap(previous);
}

// Replaces the world with the validated state in `units`.
void restoreState(const StateUnits& units) {
    ++eng.jumpCounter;
    // The running world's variables are set aside until the state's own are read into their
    // memory; until then the table is the empty one that clearWorld leaves, and that is what
    // the host sees should it look during the callbacks in between.
    std::vector<Variable> previous(static_cast<size_t>(VAR_SLOTS));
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
    restoreVariables(r, previous);
    previous = std::vector<Variable>();

    eng.mainTextChanged = eng.statTextChanged = eng.actionsChanged = eng.objectsChanged = true;
    reloadIncludedFiles();
    eng.currentLocation = locationName.empty() ? -1 : findLocation(locationName);
    if (failed()) return;

    showRestoredState();
    runEventHandlers(u"ONGLOAD");
}

}  // namespace

bool saveGameState(TextView path) {
    ReplacementFile file(toUtf8(path));
    if (!file.create()) {
        setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    bool written = true;
    if (!buildState(file, written)) {
        if (!written && !failed()) setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    if (!file.commit()) {
        setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

void loadGameState(TextView path) {
    StateUnits units;
    if (!readStateUnits(path, units)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    if (!validateState(units)) {
        setError(ERR_CANT_LOAD_FILE);
        return;
    }
    restoreState(units);
}

}  // namespace zlt
