// Pieces the engine's unit tests share: texts between UTF-16 and UTF-8, whole files as
// bytes, new-variant UTF-16 game files written by hand from a list of locations, a host
// that records the callbacks it is given, the action and object lists as texts, and a test
// fixture with a fresh engine and a temporary folder of its own for every test.
//
// The game writer follows the file layout independently of the engine's reader and of the
// zlt tool's writer, so a fault in either shows up as a failing load instead of being
// mirrored. A recorded callback is its slot's name followed by the arguments that slot
// uses; an absent text reads "null".
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text.h"
#include "zlt.h"

namespace zlttest {

// ---- Texts and files ------------------------------------------------------------------------

std::string u8(const char16_t* t);  // "null" for an absent text
zlt::Text u16(const std::string& s);
zlt::Variant str(const char16_t* t);

// UTF-16 little-endian bytes of a text.
std::string toBytes(const zlt::Text& text);

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// ---- Game files -----------------------------------------------------------------------------

struct Location {
    std::u16string name, description, code;
    std::vector<std::array<std::u16string, 3>> actions = {};  // picture, description, code
};

// The bytes of a new-variant UTF-16 game file holding the locations in order.
std::string gameFile(const std::vector<Location>& locations);

// ---- Callbacks ------------------------------------------------------------------------------

// The slot names, indexed by slot; slot 0 is "none".
extern const char* const kSlotNames[ZLT_CB_SLOT_COUNT];

// One callback as text: its slot's name and the arguments that slot uses.
std::string describeCallback(int slot, const ZLTCallArgs& a);

// Records the callbacks in `events` (every slot, or only the slots in `recorded` when that
// is not empty) and answers 0, or menuAnswer for showMenu, unless a test put a handler of
// its own for the slot in `overrides`; an override is used whether or not it is recorded.
// Invariant: the host outlives the engine's use of its slots.
struct RecordingHost {
    std::vector<std::string> events;
    std::map<int, ZLTHostFn> overrides;
    std::set<int> recorded;
    int32_t menuAnswer = -1;

    void install();  // fills slots 1 to 19
};

// ---- Lists ----------------------------------------------------------------------------------

using ListEntry = std::pair<std::string, std::string>;  // description or name, picture

std::vector<ListEntry> actions();
std::vector<std::string> objectNames();
std::string mainText();

// ---- Fixture --------------------------------------------------------------------------------

// A fresh engine with `host` installed and an empty folder named after the test, both
// created before each test and released after it. The folder is made writable again before
// it is removed, so a test that takes its rights away still leaves nothing behind.
class GameFolderTest : public ::testing::Test {
protected:
    explicit GameFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return (dir / name).string(); }
    zlt::Text upath(const std::string& name) const { return u16(path(name)); }

    // Loads the game file `file` of the folder.
    void loadGameFile(const std::string& file);
    // Loads it and starts it; the callbacks of the start are not kept.
    void startGameFile(const std::string& file);
    // The same for the locations, written to game.zlt first.
    void loadGame(const std::vector<Location>& locations);
    void startGame(const std::vector<Location>& locations);

    // Element `index` of a variable as a number; -999 when it has no such element.
    static int32_t number(const char16_t* name, int32_t index = 0);

    std::filesystem::path dir;
    RecordingHost host;

private:
    std::string prefix_;
};

// ---- Memory -----------------------------------------------------------------------------------

// Whether the tests run under the address or the thread sanitizer, which reserve far more
// address space than a lowered limit leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZLTTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZLTTEST_SANITIZED 1
#endif
#endif
#ifdef ZLTTEST_SANITIZED
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// Lets this process take at most `extra` more bytes of address space while it lives, so that
// memory runs out soon and for certain; ok() is false when the limit could not be set.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t extra);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool ok() const { return ok_; }

private:
    uint64_t oldSoft_ = 0, oldHard_ = 0;
    bool ok_ = false;
};

// Lets the program's heap (operator new, on every thread) hold at most `bytes` more than it
// holds now while this lives; a larger request throws std::bad_alloc, as a process without
// the memory would. Unlike an address-space limit, the room it leaves does not depend on
// memory the allocator kept from earlier frees, on the threads' reserved heaps or on the
// number of processors. Not available under the sanitizers, which own operator new there:
// ok() is then false.
class HeapBudget {
public:
    explicit HeapBudget(size_t bytes);
    ~HeapBudget();
    HeapBudget(const HeapBudget&) = delete;
    HeapBudget& operator=(const HeapBudget&) = delete;
    bool ok() const { return !kUnderSanitizer; }
};

}  // namespace zlttest
