// EngineState: the one record that holds the whole engine — error record and running
// position, control and change flags, the game's locations, the world's lists, the
// variable table, local frames, the regex cache and the host's callback slots.
//
// There is exactly one engine per process (`eng`); every engine module reads and writes it
// on the engine's thread only. Module-specific operations live in their own headers; this
// header only defines the data.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "code.h"
#include "text.h"
#include "zlt.h"

namespace zlt {

// ---- Locations (game file) -------------------------------------------------------------

// The code of a location or of one of its actions: the text read from the game file until
// the code is first needed, its prepared lines from then on (the text is dropped then).
// Preparing depends on the text alone, so when it happens makes no difference. Read it only
// through preparedCode() (gamefile.h), which prepares it.
struct StoredCode {
    mutable Text text;         // the code text, while it is not prepared yet
    mutable CodePtr prepared;  // null until first needed
};

struct LocationAction {
    OptText picture;      // as written in the file; absent in old-format files
    OptText description;  // absent or empty ends the location's action list
    StoredCode code;
};

struct Location {
    Text name;          // as stored (not trimmed, case kept)
    Text description;
    StoredCode code;
    std::vector<LocationAction> actions;  // at most 50; slots past the end are absent
};

struct LocationIndexEntry {
    Text upperName;
    int32_t number;
};

constexpr int MAX_LOCATION_ACTIONS = 50;
constexpr int MAX_INCLUDED_FILES = 100;

// ---- Variables --------------------------------------------------------------------------

struct Element {
    int32_t number = 0;
    OptText text;  // absent reads as the empty text
};

// The order of text keys: code units compared as unsigned values, a prefix first (the order
// of std::less on the texts), compared four units at a time.
struct KeyOrder {
    using is_transparent = void;
    bool operator()(TextView a, TextView b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) {
                // The first unequal unit decides (the lowest bits hold the first unit only on
                // a little-endian machine; elsewhere the units are compared one by one).
                if constexpr (std::endian::native != std::endian::little) break;
                const size_t k = i + static_cast<size_t>(std::countr_zero(x ^ y)) / 16;
                return a[k] < b[k];
            }
        }
        for (; i < n; ++i)
            if (a[i] != b[i]) return a[i] < b[i];
        return a.size() < b.size();
    }
};

// Text keys (upper-cased) to element indices, kept in code-unit order of the keys; an
// ordered tree so that adding a key costs log n however many keys an array holds.
using TextIndexMap = std::map<Text, int32_t, KeyOrder>;

// The complete content of a variable: elements and text indices.
struct VarContent {
    std::vector<Element> elements;
    TextIndexMap indices;
    void clear() { elements.clear(); indices.clear(); }
    bool empty() const { return elements.empty() && indices.empty(); }
};

struct Variable {
    Text name;  // upper-cased, without '$'; empty while the slot is free
    VarContent content;
    bool isFree() const { return name.empty(); }
    int32_t count() const { return static_cast<int32_t>(content.elements.size()); }
    // Back to a free, empty slot (its memory freed); a slot that already is one is left alone.
    void free() {
        if (!isFree() || !content.empty()) *this = Variable{};
    }
};

constexpr int VAR_BUCKETS = 256;
constexpr int VAR_BUCKET_SLOTS = 50;
constexpr int VAR_SLOTS = VAR_BUCKETS * VAR_BUCKET_SLOTS;  // 12800

// The variable table: VAR_SLOTS slots once made (none before), and for each bucket its
// reach, the number of slots from the bucket's start that may be in use. Every slot at or
// past its bucket's reach is free and empty, so that walks over the table (clearing, saving,
// restoring) visit only the slots before the reaches instead of all 12,800. A reach may be
// larger than needed (the slots inside it may be free); whoever hands out or fills a slot
// past it first widens it (reachSlot).
class VariableTable {
public:
    size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    bool made() const { return slots_.size() == static_cast<size_t>(VAR_SLOTS); }
    Variable* data() { return slots_.data(); }
    const Variable* data() const { return slots_.data(); }
    Variable& operator[](size_t slot) { return slots_[slot]; }
    const Variable& operator[](size_t slot) const { return slots_[slot]; }
    auto begin() { return slots_.begin(); }
    auto end() { return slots_.end(); }
    auto begin() const { return slots_.begin(); }
    auto end() const { return slots_.end(); }

    // Makes the table: every slot free, every reach 0.
    void make() {
        slots_.assign(static_cast<size_t>(VAR_SLOTS), Variable{});
        reach_.fill(0);
    }
    // Back to a table not made yet (its memory freed).
    void unmake() {
        std::vector<Variable>().swap(slots_);
        reach_.fill(0);
    }
    void swap(VariableTable& other) noexcept {
        slots_.swap(other.slots_);
        reach_.swap(other.reach_);
    }

    // Slot `slot` may be in use from now on.
    void reachSlot(size_t slot) {
        const size_t bucket = slot / VAR_BUCKET_SLOTS;
        const auto within = static_cast<uint8_t>(slot - bucket * VAR_BUCKET_SLOTS + 1);
        if (reach_[bucket] < within) reach_[bucket] = within;
    }
    // The first slot at or after `slot` that lies before its bucket's reach; size() when
    // there is none.
    size_t nextReached(size_t slot) const {
        while (slot < slots_.size()) {
            const size_t bucket = slot / VAR_BUCKET_SLOTS;
            const size_t start = bucket * VAR_BUCKET_SLOTS;
            if (slot - start < reach_[bucket]) return slot;
            slot = start + VAR_BUCKET_SLOTS;
        }
        return slots_.size();
    }
    // Every slot is free and empty again; the table stays made.
    void freeAll() {
        for (size_t s = nextReached(0); s < slots_.size(); s = nextReached(s + 1)) slots_[s].free();
        reach_.fill(0);
    }
    // Every reach back to 0, for a table whose slots have all been freed but for those that
    // reachSlot is called for next.
    void resetReach() { reach_.fill(0); }

private:
    std::vector<Variable> slots_;
    std::array<uint8_t, VAR_BUCKETS> reach_{};
};

// ---- Local frames -------------------------------------------------------------------------

struct LocalEntry {
    Text name;           // upper-cased, without '$'
    VarContent content;  // what the variable held when LOCAL saved it
};
using LocalFrame = std::vector<LocalEntry>;
using FrameStack = std::vector<LocalFrame>;

// ---- Actions, objects, playlist ---------------------------------------------------------

struct ActionEntry {
    OptText picture;  // gameDirectory + picture, absent when none
    Text description;
    CodePtr code;
    int32_t location = -1, action = -1, line = 0;
    bool tracksLines = false;
};

struct ObjectEntry {
    OptText picture;  // gameDirectory + picture, absent when none
    Text name;
};

constexpr int MAX_ACTIONS = 50;
constexpr int MAX_OBJECTS = 1000;
constexpr int MAX_MENU_ITEMS = 100;
constexpr int MAX_PLAYLIST = 500;

// ---- Regex cache ----------------------------------------------------------------------------

struct CompiledPattern;  // owned wrapper around the regex library's pattern (regex.cpp)
struct CompiledPatternDeleter { void operator()(CompiledPattern* p) const; };

struct RegexCacheEntry {
    OptText pattern;
    std::unique_ptr<CompiledPattern, CompiledPatternDeleter> compiled;
};
constexpr int REGEX_CACHE_SIZE = 10;

// ---- The state record ---------------------------------------------------------------------

struct EngineState {
    // Error record and running position.
    int32_t errorCode = 0;
    int32_t errorLocation = -1;
    int32_t errorAction = -1;
    int32_t errorLine = 0;
    int32_t runLocation = -1;
    int32_t runAction = -1;
    int32_t runLine = 0;

    // Control flags (saved and restored around host callbacks).
    bool inCallback = false;
    bool codeExecDisabled = false;
    bool callbackErrorsPropagate = false;

    // Change flags, cleared by prepareExecution.
    bool mainTextChanged = false;
    bool statTextChanged = false;
    bool actionsChanged = false;
    bool objectsChanged = false;

    // Counters and game identity.
    uint32_t jumpCounter = 0;
    OptText loadedGamePath;
    Text gameDirectory;  // up to and including the last '/', empty when none
    int32_t gameChecksum = 0;
    int32_t currentLocation = -1;

    // Display state.
    OptText mainText;
    OptText statText;
    OptText inputText;
    OptText viewPath;
    bool showActions = true, showObjects = true, showStat = true, showInput = true;
    int32_t counterInterval = 0;
    int32_t playTime = 0;

    // Locations.
    std::vector<Location> locations;
    std::vector<LocationIndexEntry> locationIndex;  // sorted by upperName
    std::vector<Text> includedFiles;                // names as the game passed them to INCLIB
    int32_t includedLocationCount = 0;

    // World lists.
    std::vector<ActionEntry> actions;
    int32_t selectedAction = -1;
    std::vector<ObjectEntry> objects;
    int32_t selectedObject = -1;
    std::vector<Text> playlist;

    // Variables and local frames.
    VariableTable variables;  // made when a name is first looked up
    FrameStack frames;                // the running code unit's frame stack

    // Regex cache.
    std::array<RegexCacheEntry, REGEX_CACHE_SIZE> regexCache;
    int regexCursor = 0;

    // Host callbacks.
    std::array<ZLTHostFn, ZLT_CB_SLOT_COUNT> callbacks;

    // Random generator.
    std::array<uint32_t, 55> randT{};
    std::array<uint32_t, 256> randS{};
    int randJ = 54, randK = 23;
    uint32_t randY = 0;

    // Nesting depth of code runs (calls, events, dynamic code, substitution), guarded so
    // that endless recursion in a game ends with "Stack overflow!" instead of a crash.
    int callDepth = 0;
};

extern EngineState eng;

}  // namespace zlt
