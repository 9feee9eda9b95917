// Saved states: the run-time world written to one UTF-16 LE file of CR LF lines (the two
// header lines plain, every other line character-shifted) and read back.
//
// Invariants: a save replaces its file only once the whole new content is written and
// flushed (temporary file in the same folder, then rename), so a failed save leaves the old
// file as it was. A load walks and checks the whole file before it changes anything, so a
// bad or hostile file is error 105 with the running game untouched, and nothing is sized
// from a count that the file's own length does not back.
#include "savestate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// ---- Building the text ------------------------------------------------------------------

// Appends the lines of the state to one text, shifting each unit on the way; numbers are
// written as numberToText writes them, without a text of their own.
struct StateWriter {
    Text out = Text(size_t{1} << 16, u'\0');  // a start; cleared before use
    StateWriter() { out.clear(); }
    void plain(TextView t) {
        out += t;
        out += u"\r\n";
    }
    void text(TextView t) {
        const size_t at = out.size();
        out += t;
        for (char16_t* p = out.data() + at, *end = out.data() + out.size(); p != end; ++p) *p = shiftUnit(*p);
        out += u"\r\n";
    }
    void optText(const OptText& t) { text(t ? TextView(*t) : TextView()); }
    void number(int32_t n) {
        char16_t digits[12];
        size_t p = std::size(digits);
        uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        do {
            digits[--p] = static_cast<char16_t>(u'0' + u % 10u);
            u /= 10u;
        } while (u != 0);
        if (n < 0) digits[--p] = u'-';
        text(TextView(digits + p, std::size(digits) - p));
    }
    void flag(bool b) { number(b ? 1 : 0); }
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
    for (size_t slot = 0; slot < eng.variables.size(); ++slot)
        if (!eng.variables[slot].isFree())
            writeVariable(w, static_cast<int32_t>(slot), eng.variables[slot]);
}

// playTime plus the milliseconds the host counted since its previous report, added in the
// script's 32-bit arithmetic as MSECSCOUNT adds them; a negative total starts again from 0.
void updatePlayTime() {
    const int32_t elapsed = callHost(ZLT_CB_GET_MS_COUNT, ZLTCallArgs{});
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(eng.playTime) + static_cast<uint32_t>(elapsed));
    eng.playTime = sum < 0 ? 0 : sum;
}

// Runs the ONGSAVE handlers and writes the state with every variable at its outermost value.
bool buildState(Text& out) {
    const uint32_t jc = eng.jumpCounter;
    runEventHandlers(u"ONGSAVE");
    if (stopped(jc)) return false;
    SwappedLocals side = swapOutLocals();
    if (failed()) return false;
    refreshPlaylist();
    updatePlayTime();
    StateWriter w;
    writeState(w);
    swapInLocals(side);
    if (failed()) return false;
    out = std::move(w.out);
    return true;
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

// Needed where texts are not stored little-endian in memory.
[[maybe_unused]] std::string toLittleEndianBytes(TextView t) {
    std::string bytes;
    bytes.reserve(t.size() * 2);
    for (const char16_t c : t) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// ---- Reading the file ----------------------------------------------------------------------

// The file's code units cut at every CR LF (as splitLines cuts them), each line kept as its
// place in the units; lines are decoded only when they are read.
struct StateLines {
    Text units;
    struct Span {
        size_t from, size;
    };
    std::vector<Span> spans;

    size_t size() const { return spans.size(); }
    TextView stored(size_t i) const { return TextView(units).substr(spans[i].from, spans[i].size); }
};

// A line ends at every LF that follows a CR. The LFs are found four units at a time.
void splitStateLines(StateLines& lines) {
    const char16_t* t = lines.units.data();
    const size_t n = lines.units.size();
    size_t start = 0;
    auto lineFeedAt = [&](size_t i) {
        if (i > start && t[i - 1] == u'\r') {
            lines.spans.push_back({start, i - 1 - start});
            start = i + 1;
        }
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, t + i, 8);
        const uint64_t x = w ^ 0x000A000A000A000Aull;  // a zero unit where w holds an LF
        if (((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) == 0) continue;
        for (size_t k = i; k < i + 4; ++k)
            if (t[k] == u'\n') lineFeedAt(k);
    }
    for (; i < n; ++i)
        if (t[i] == u'\n') lineFeedAt(i);
    lines.spans.push_back({start, n - start});
}

// Line i decoded.
Text decodeStateLine(const StateLines& lines, size_t i) {
    const TextView stored = lines.stored(i);
    Text out(stored);
    for (char16_t& c : out) c = unshiftUnit(c);
    return out;
}

// The number that line i holds, read as textToNumber reads its decoded text (digits
// alone, the common case, are read here).
int32_t numberOfStateLine(const StateLines& lines, size_t i) {
    const TextView stored = lines.stored(i);
    char16_t buffer[32];
    if (stored.size() > std::size(buffer)) return textToNumber(decodeStateLine(lines, i)).value;
    bool digits = !stored.empty();
    uint32_t value = 0;  // wraps like textToNumber
    for (size_t k = 0; k < stored.size(); ++k) {
        const char16_t c = unshiftUnit(stored[k]);
        buffer[k] = c;
        digits = digits && isDigit(c);
        value = value * 10u + static_cast<uint32_t>(c - u'0');
    }
    if (digits) return static_cast<int32_t>(value);
    return textToNumber(TextView(buffer, stored.size())).value;
}

// Reads stored lines in order; reading past the end gives empty lines (validation has made
// sure a restore never gets there).
class LineReader {
public:
    LineReader(const StateLines& lines, size_t pos) : lines_(lines), pos_(pos) {}
    size_t pos() const { return pos_; }
    size_t size() const { return lines_.size(); }
    // True when n more lines exist (counts come from the file, so n may be anything).
    bool has(int64_t n) const { return n >= 0 && n <= remaining(); }
    void skip(int64_t n) { pos_ += static_cast<size_t>(std::clamp<int64_t>(n, 0, remaining())); }
    Text text() { return pos_ < lines_.size() ? decodeStateLine(lines_, pos_++) : Text(); }
    OptText optText() {
        if (pos_ >= lines_.size() || lines_.stored(pos_).empty()) {
            skip(1);
            return OptText();
        }
        return OptText(decodeStateLine(lines_, pos_++));
    }
    int32_t number() { return pos_ < lines_.size() ? numberOfStateLine(lines_, pos_++) : 0; }
    bool flag() { return number() != 0; }
    // Reads a count line that must exist and lie in lo .. hi.
    bool count(int64_t lo, int64_t hi, int32_t& out) {
        if (!has(1)) return false;
        out = number();
        return out >= lo && out <= hi;
    }

private:
    int64_t remaining() const { return static_cast<int64_t>(lines_.size() - pos_); }

    const StateLines& lines_;
    size_t pos_;
};

int32_t numberAt(const StateLines& lines, size_t i) {
    LineReader r(lines, i);
    return r.number();
}

// Selections may be "none" (-1) or an index; anything below -1 would index nothing.
bool validSelection(int32_t s) { return s >= -1; }

bool validateAction(LineReader& r) {
    if (!r.has(3)) return false;
    r.skip(2);  // picture, description
    const int32_t lines = r.number();
    if (lines < 0 || !r.has(int64_t{lines} * 2 + 4)) return false;
    for (int32_t i = 0; i < lines; ++i) {
        r.skip(1);
        if (r.number() < 0) return false;
    }
    const int32_t location = r.number();
    r.skip(1);  // action
    const int32_t line = r.number();
    r.skip(1);  // tracksLines
    // Code the host ran directly records no location (-1); such actions are saved too.
    return location >= -1 && line >= 0;
}

bool validateVariable(LineReader& r, int32_t& previousSlot) {
    if (!r.has(3)) return false;
    const int32_t slot = r.number();
    const int64_t slots = std::min<int64_t>(VAR_SLOTS, static_cast<int64_t>(eng.variables.size()));
    if (slot <= previousSlot || slot >= slots) return false;
    previousSlot = slot;
    r.skip(1);  // name
    const int32_t elements = r.number();
    if (elements < 0 || !r.has(int64_t{elements} * 2 + 1)) return false;
    r.skip(int64_t{elements} * 2);
    const int32_t indices = r.number();
    if (indices < 0 || !r.has(int64_t{indices} * 2)) return false;
    r.skip(int64_t{indices} * 2);
    return true;
}

// The whole walk of the file; true when every count is in range and backed by lines.
bool validateState(const StateLines& lines) {
    if (lines.size() < static_cast<size_t>(kFixedLines)) return false;
    if (lines.stored(0) != kHeader || lines.stored(1) != kVersion) return false;
    if (systemNumber(u"DEBUG") == 0 && numberAt(lines, 2) != eng.gameChecksum) return false;
    if (numberAt(lines, 15) < 0) return false;
    const int32_t selAction = numberAt(lines, 4);
    const int32_t selObject = numberAt(lines, 5);
    if (!validSelection(selAction) || !validSelection(selObject)) return false;

    LineReader r(lines, kFixedLines);
    const auto listEndsInside = [&] { return r.pos() < r.size(); };
    int32_t n = 0;

    if (!r.count(0, MAX_PLAYLIST, n) || !r.has(n)) return false;
    r.skip(n);
    if (!listEndsInside()) return false;

    if (!r.count(0, MAX_INCLUDED_FILES, n) || !r.has(n)) return false;
    r.skip(n);
    if (!listEndsInside()) return false;

    if (!r.count(0, MAX_ACTIONS, n) || n <= selAction) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!validateAction(r)) return false;
    if (!listEndsInside()) return false;

    if (!r.count(0, MAX_OBJECTS, n) || n <= selObject || !r.has(int64_t{n} * 2)) return false;
    r.skip(int64_t{n} * 2);
    if (!listEndsInside()) return false;

    if (!r.count(0, INT32_MAX, n)) return false;
    int32_t previousSlot = -1;
    for (int32_t i = 0; i < n; ++i)
        if (!validateVariable(r, previousSlot)) return false;
    return listEndsInside();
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

void readVariable(LineReader& r) {
    const int32_t slot = r.number();
    Text name = r.text();
    VarContent content;
    content.elements.resize(static_cast<size_t>(r.number()));
    for (Element& e : content.elements) {
        e.number = r.number();
        e.text = r.optText();
    }
    const int32_t keys = r.number();
    for (int32_t i = 0; i < keys; ++i) {
        const int32_t index = r.number();
        content.indices.emplace(r.text(), index);  // of two equal keys the first stays
    }
    // A slot without a name is a free slot and must stay empty.
    if (name.empty()) return;
    Variable& v = eng.variables[static_cast<size_t>(slot)];
    v.name = std::move(name);
    v.content = std::move(content);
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

// Replaces the world with the validated state in `lines`.
void restoreState(const StateLines& lines) {
    ++eng.jumpCounter;
    clearWorld();

    LineReader r(lines, 3);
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
    for (int32_t i = 0, n = r.number(); i < n; ++i) readVariable(r);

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
    Text content;
    if (!buildState(content)) return false;
    bool written = false;
    if constexpr (std::endian::native == std::endian::little) {
        // The text's own memory is its UTF-16 little-endian form.
        written = file.write(reinterpret_cast<const char*>(content.data()), content.size() * sizeof(char16_t));
    } else {
        const std::string bytes = toLittleEndianBytes(content);
        written = file.write(bytes.data(), bytes.size());
    }
    if (!written || !file.commit()) {
        setError(ERR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

void loadGameState(TextView path) {
    std::string bytes;
    if (!readFileBytes(path, bytes)) {
        setError(ERR_FILE_NOT_FOUND);
        return;
    }
    StateLines lines;
    lines.units.resize(bytes.size() / 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(lines.units.data(), bytes.data(), lines.units.size() * sizeof(char16_t));
    } else {
        for (size_t i = 0; i < lines.units.size(); ++i)
            lines.units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                   (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    bytes = std::string();
    splitStateLines(lines);
    if (!validateState(lines)) {
        setError(ERR_CANT_LOAD_FILE);
        return;
    }
    restoreState(lines);
}

}  // namespace zlt
