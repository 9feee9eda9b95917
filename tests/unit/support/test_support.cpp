// Pieces the engine's unit tests share; see test_support.h.
#include "test_support.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "gamefile.h"

namespace fs = std::filesystem;
using zlt::Text;

namespace zlttest {

std::string u8(const char16_t* t) { return t ? zlt::toUtf8(t) : std::string("null"); }
Text u16(const std::string& s) { return zlt::fromUtf8(s); }
zlt::Variant str(const char16_t* t) { return zlt::Variant::str(Text(t)); }

// Splits each 16-bit unit low byte first, whatever the machine's own byte order: u'A' (0x0041)
// becomes 41 00 and 0x0416 becomes 16 04. Surrogate pairs pass through as two separate units, and
// no byte order mark is added.
std::string toBytes(const Text& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// a caller goes on to load the file.
void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string gameFile(const std::vector<Location>& locations) {
    Text text;
    // The line end is appended after the encoding in `shifted`, so CR LF stays plain in both kinds
    // of line.
    auto plain = [&](std::u16string_view l) { text.append(l).append(u"\r\n"); };
    auto shifted = [&](std::u16string_view l) { text.append(zlt::shiftEncode(l)).append(u"\r\n"); };
    plain(u"ZLTGAME");
    plain(u"");
    plain(u"");
    // Each count goes ahead of the entries it counts. One location without actions gives eight
    // lines: the three plain ones, "1", its name, description and code, then "0".
    shifted(zlt::numberToText(static_cast<int32_t>(locations.size())));
    for (const Location& loc : locations) {
        shifted(loc.name);
        shifted(loc.description);
        shifted(loc.code);
        shifted(zlt::numberToText(static_cast<int32_t>(loc.actions.size())));
        for (const auto& a : loc.actions)
            for (const auto& field : a) shifted(field);
    }
    return toBytes(text);
}

// The order must follow the slot numbers, since describeCallback indexes this table directly. A
// name too many does not compile, but one too few would leave a null pointer at the end.
const char* const kSlotNames[ZLT_CB_SLOT_COUNT] = {
    "none",    "isPlaying", "playFile",       "closeFile",      "showImage",
    "showWindow", "deleteMenu", "addMenuItem", "showMenu",      "showMessage",
    "refresh", "setTimer",  "setInputText",   "system",         "openGameStatus",
    "saveGameStatus", "sleep", "getMsCount",  "inputBox",       "version"};

// Tests compare these strings exactly, so a changed format changes their expectations: playFile
// with text "a.mp3" and num1 100 reads "playFile a.mp3 100".
std::string describeCallback(int slot, const ZLTCallArgs& a) {
    std::string s = kSlotNames[slot];
    switch (slot) {
        case ZLT_CB_PLAY_FILE: return s + " " + u8(a.text) + " " + std::to_string(a.num1);
        case ZLT_CB_SHOW_WINDOW: return s + " " + std::to_string(a.num1) + " " + std::to_string(a.num2);
        case ZLT_CB_ADD_MENU_ITEM: return s + " " + u8(a.text) + " " + u8(a.text2);
        case ZLT_CB_REFRESH: case ZLT_CB_SET_TIMER: case ZLT_CB_SLEEP:
            return s + " " + std::to_string(a.num1);
        case ZLT_CB_DELETE_MENU: case ZLT_CB_SHOW_MENU: case ZLT_CB_GET_MS_COUNT: return s;
        default: return s + " " + u8(a.text);
    }
}

void RecordingHost::install() {
    // Each handler keeps its own copy of `slot` but only a pointer to this host. `recorded` and
    // `overrides` are looked up at call time, so a test may change them after install().
    for (int slot = 1; slot < ZLT_CB_SLOT_COUNT; ++slot)
        ZLTInstallCallback(slot, [this, slot](const ZLTCallArgs& a) -> int32_t {
            // Recorded before the override runs, so callbacks that an override sets off itself
            // come later in `events`.
            if (recorded.empty() || recorded.count(slot)) events.push_back(describeCallback(slot, a));
            if (auto it = overrides.find(slot); it != overrides.end()) return it->second(a);
            return slot == ZLT_CB_SHOW_MENU ? menuAnswer : 0;
        });
}

namespace {

// Entry i of a list the host API hands out by index.
template <typename Get>
std::vector<ListEntry> listOf(int32_t count, Get get) {
    std::vector<ListEntry> out;
    for (int32_t i = 0; i < count; ++i) {
        // Reset for each entry, so a text that `get` leaves unset reads "null" and not the
        // previous entry's.
        const char16_t *text = nullptr, *picture = nullptr;
        get(i, &text, &picture);
        out.emplace_back(u8(text), u8(picture));
    }
    return out;
}

}  // namespace

std::vector<ListEntry> actions() { return listOf(ZLTGetActionCount(), ZLTGetAction); }

std::vector<std::string> objectNames() {
    std::vector<std::string> names;
    for (const ListEntry& e : listOf(ZLTGetObjectCount(), ZLTGetObject)) names.push_back(e.first);
    return names;
}

std::string mainText() { return u8(ZLTGetMainText()); }

void GameFolderTest::SetUp() {
    // The process id keeps test programs running at the same time apart; the remove_all below
    // clears what an earlier run with the same id may have left.
    dir = fs::temp_directory_path() / ("velnor-" + prefix_ + "-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ZLTInitEngine();
    host.install();
}

void GameFolderTest::TearDown() {
    // Comes while `host` still exists, because the installed handlers point to it.
    ZLTReleaseEngine();
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
}

void GameFolderTest::loadGameFile(const std::string& file) {
    // ASSERT_TRUE leaves the function with a plain return, so the helpers that use it must return
    // void.
    ASSERT_TRUE(ZLTLoadGameWorld(upath(file))) << file << ": error " << ZLTGetErrorInfo().code;
}

void GameFolderTest::startGameFile(const std::string& file) {
    loadGameFile(file);
    ASSERT_TRUE(ZLTRestartGame()) << "error " << ZLTGetErrorInfo().code;
    host.events.clear();
}

void GameFolderTest::loadGame(const std::vector<Location>& locations) {
    writeFile(path("game.zlt"), gameFile(locations));
    loadGameFile("game.zlt");
}

void GameFolderTest::startGame(const std::vector<Location>& locations) {
    writeFile(path("game.zlt"), gameFile(locations));
    startGameFile("game.zlt");
}

int32_t GameFolderTest::number(const char16_t* name, int32_t index) {
    int32_t n = 0;
    const char16_t* t = nullptr;
    // A variable that really holds -999 cannot be told from a missing element.
    return ZLTReadVariable(name, index, &n, &t) ? n : -999;
}

// ---- Memory -----------------------------------------------------------------------------------

namespace {

// The address space in use now, in bytes (0 when unknown).
size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            // The figure is in kB: "VmSize: 20480 kB" gives 20480 * 1024 = 20971520 bytes.
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

}  // namespace

AddressSpaceLimit::AddressSpaceLimit(size_t extra) {
    rlimit old{};
    if (getrlimit(RLIMIT_AS, &old) != 0) return;
    oldSoft_ = old.rlim_cur;
    oldHard_ = old.rlim_max;
    const size_t inUse = addressSpaceInUse();
    rlimit lowered = old;
    // Only the soft limit moves. The hard limit stays, because an unprivileged process could not
    // raise it again and the destructor could not restore the old state.
    lowered.rlim_cur = inUse + extra;
    // With an unknown usage of 0 the limit would be `extra` alone, so setrlimit is not called at
    // all.
    ok_ = inUse > 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit() {
    if (!ok_) return;
    rlimit old{};
    old.rlim_cur = oldSoft_;
    old.rlim_max = oldHard_;
    setrlimit(RLIMIT_AS, &old);
}

// While a budget is set, every block operator new hands out counts with its usable size
// until it is deleted; a request that would take the count past the budget fails.
namespace {
// The flag and the count are atomic because operator new and delete run on every thread.
std::atomic<bool> gBudgetSet{false};
std::atomic<int64_t> gHeapHeld{0};
int64_t gHeapBudget = 0;
}  // namespace

HeapBudget::HeapBudget(size_t bytes) {
    // The count and the budget are set before the flag turns counting on. They are global, so only
    // one HeapBudget may live at a time.
    gHeapHeld.store(0);
    gHeapBudget = static_cast<int64_t>(bytes);
    gBudgetSet.store(true);
}

HeapBudget::~HeapBudget() { gBudgetSet.store(false); }

void* budgetedAllocate(size_t size) {
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null, which would look like exhausted memory below.
    if (size == 0) size = 1;
    const bool counted = gBudgetSet.load(std::memory_order_relaxed);
    // Reaching the budget exactly is allowed: with 40 held of 100, a request for 60 passes and one
    // for 61 throws.
    if (counted && gHeapHeld.load(std::memory_order_relaxed) + static_cast<int64_t>(size) > gHeapBudget)
        throw std::bad_alloc();
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    if (counted) gHeapHeld.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void budgetedFree(void* p) {
    if (!p) return;
    // A block allocated before the budget began is subtracted too, so the count can go below zero
    // and freeing old memory makes room. The size has to be read before the block is freed.
    if (gBudgetSet.load(std::memory_order_relaxed))
        gHeapHeld.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace zlttest

// The program's operator new and delete, so that a HeapBudget sees every block. The array,
// no-throw and sized forms of the standard library come here too.
#ifndef ZLTTEST_SANITIZED
void* operator new(size_t size) { return zlttest::budgetedAllocate(size); }
void operator delete(void* p) noexcept { zlttest::budgetedFree(p); }
// The size argument is not needed, as budgetedFree asks malloc for the usable size, the same
// figure that was added.
void operator delete(void* p, size_t) noexcept { zlttest::budgetedFree(p); }
#endif
