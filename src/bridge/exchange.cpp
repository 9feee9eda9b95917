// The exchange record and the sync table's operations as the two threads use them.
//
// The library thread's activity (idle, running, waiting for the user) is part of the record:
// the UI side reads it to tell the page that the game is busy, and asks for an interrupt
// only while it says "running"; the library thread ends a request and withdraws the
// interrupt under the same lock, so a late interrupt never reaches the next request.
//
// Every payload is read and written under syncLock. Each event has its own payload (text,
// index, mute), written with its signal and taken with it, so a request queued behind a
// dialog keeps its payload whatever the page posts meanwhile (an input-line edit and an
// input answer, a click and a menu answer). The page-function name and its argument have
// fields of their own, so a request payload never replaces a page call that waits for
// pick-up. Without a table (no library thread) signals go nowhere,
// checks find nothing and waits return at once.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "exchange.h"
#include "shell/i18n.h"
#include "shell/utils.h"
#include "syncstate.h"
#include "zlt.h"

namespace {

std::mutex syncLock;

struct RequestPayload {
    std::string sharedText;
    int32_t sharedIndex = 0;
    bool sharedMute = false;
};

struct ExchangeRecord {
    std::array<RequestPayload, syncObjectCount> payloads;
    std::string pageFunction;
    PageValue sharedPageArgument;
    LibActivity activity = LibActivity::idle;
};

ExchangeRecord& record() {
    static ExchangeRecord exchange;
    return exchange;
}

// Owns the table. If the process ends while the library thread is still blocked on the
// table (closing the window while a dialog is open), the table must outlive the process's
// static destruction, or that thread would wake on a destroyed condition variable.
struct TableHolder {
    std::unique_ptr<SyncTable> table;
    ~TableHolder() {
        static SyncTable* stillInUse = nullptr;
        if (table && !table->closed()) stillInUse = table.release();
        (void)stillInUse;
    }
};
TableHolder tableHolder;


// The test box's point, read on the UI thread before the library thread starts.
std::string& testBoxPoint() {
    static std::string point;
    return point;
}
std::atomic<bool> testBoxShown{false};

}  // namespace

SyncTable* syncTable() { return tableHolder.table.get(); }

namespace {
// Set with a payload's write, cleared when it is taken: a look without a lock.
std::array<std::atomic<bool>, syncObjectCount> payloadPosted{};

// A new library thread starts with no payload left from the one before (a timer request or
// an answer it never took).
void forgetPayloads() {
    std::lock_guard lock(syncLock);
    record().payloads = {};
    for (std::atomic<bool>& posted : payloadPosted) posted = false;
}
}  // namespace

// A table that a library thread may still be blocked on is never destroyed: that thread
// would wake on a destroyed condition variable (or its destruction would wait for ever).
void installSyncTable(std::unique_ptr<SyncTable> table) {
    forgetPayloads();
    if (tableHolder.table && !tableHolder.table->closed()) {
        static std::vector<SyncTable*> stillInUse;  // kept, never destroyed
        stillInUse.push_back(tableHolder.table.release());
    }
    tableHolder.table = std::move(table);
}

std::unique_ptr<SyncTable> removeSyncTable() { return std::move(tableHolder.table); }

void runSyncEvent(int index) {
    SyncTable* table = syncTable();
    if (!table) return;
    if (!table->signal(index)) {
        showError(velnor::tr(msgSignalFailed));
        std::_Exit(0);
    }
}

bool checkForSingleEvent(int index) {
    SyncTable* table = syncTable();
    return table && table->tryConsume(index);
}

namespace {

// The events a dialog the game opened answers: while the library thread waits for one of
// them, the game waits for the user and does not count as busy.
bool isDialogAnswer(int index) { return index >= evMsgClosed && index <= evErrorClosed; }

void setActivity(LibActivity activity) {
    std::lock_guard lock(syncLock);
    record().activity = activity;
}

}  // namespace

void waitForSingleEvent(int index) {
    SyncTable* table = syncTable();
    if (!table) return;
    const bool dialog = isDialogAnswer(index);
    LibActivity before = LibActivity::idle;
    if (dialog) {
        std::lock_guard lock(syncLock);
        before = record().activity;
        if (before == LibActivity::running) record().activity = LibActivity::waitingForUser;
    }
    // A wait that ends because the library thread has ended goes on as if signalled.
    table->wait(index);
    if (dialog) setActivity(before);
}

void beginServing() { setActivity(LibActivity::running); }

void endServing() {
    std::lock_guard lock(syncLock);
    record().activity = LibActivity::idle;
    ZLTClearInterrupt();
}

LibActivity libActivity() {
    std::lock_guard lock(syncLock);
    return record().activity;
}

bool interruptRunningCode() {
    std::lock_guard lock(syncLock);
    if (record().activity != LibActivity::running) return false;
    ZLTInterrupt();
    // A sleep of the game's ends with it.
    if (SyncTable* table = syncTable()) table->clockChanged();
    return true;
}

namespace {

bool isEvent(int index) { return index >= 0 && index < syncObjectCount; }

RequestPayload& payloadOf(int event) { return record().payloads[static_cast<size_t>(event)]; }

RequestPayload takePayload(int event) {
    if (!isEvent(event)) return {};
    std::lock_guard lock(syncLock);
    // A post after the signal the library thread consumed wrote the payload taken here: its
    // signal goes with it.
    if (SyncTable* table = syncTable()) table->tryConsume(event);
    payloadPosted[static_cast<size_t>(event)] = false;
    return std::exchange(payloadOf(event), RequestPayload{});
}

// Writes the event's payload and signals the event, both under syncLock.
template <typename Write>
void post(int event, Write write) {
    std::lock_guard lock(syncLock);
    if (isEvent(event)) {
        write(payloadOf(event));
        payloadPosted[static_cast<size_t>(event)] = true;
    }
    runSyncEvent(event);
}

}  // namespace

std::string takeSharedText(int event) { return takePayload(event).sharedText; }

int32_t takeSharedIndex(int event) { return takePayload(event).sharedIndex; }

bool takeSharedMute(int event) { return takePayload(event).sharedMute; }

int32_t takeSharedIndexIfSet(int event) {
    if (!isEvent(event) || !payloadPosted[static_cast<size_t>(event)].load()) return 0;
    {
        std::lock_guard lock(syncLock);
        if (payloadOf(event).sharedIndex == 0) return 0;
    }
    return takeSharedIndex(event);
}

void postText(int index, const std::string& text) {
    post(index, [&](RequestPayload& payload) { payload.sharedText = text; });
}

void postIndex(int index, int32_t value) {
    post(index, [&](RequestPayload& payload) { payload.sharedIndex = value; });
}

void postMute(int index, bool mute) {
    post(index, [&](RequestPayload& payload) { payload.sharedMute = mute; });
}

bool libThreadEndRequested() {
    SyncTable* table = syncTable();
    return table && table->waitsEnded();
}

void sleepUnlessEnding(int32_t ms) {
    if (ms <= 0) return;
    if (SyncTable* table = syncTable())
        table->sleepFor(std::chrono::milliseconds(ms), [] { return ZLTIsInterruptRequested(); });
}

void readTestBoxPoint() {
    const char* point = std::getenv("VELNOR_TEST_BOX_AT");
    testBoxPoint() = point ? point : "";
    testBoxShown = false;
}

void showTestBox(const char* point) {
    if (testBoxPoint().empty() || testBoxPoint() != point || testBoxShown.exchange(true)) return;
    showError(std::string(velnor::tr("Проверочное сообщение в точке ")) + point);
}

void jsCallApiFromLib(const std::string& name, const PageValue& argument) {
    // Nobody makes page calls any more: the window is going.
    if (libThreadEndRequested()) return;
    showTestBox("page-call");
    {
        std::lock_guard lock(syncLock);
        record().pageFunction = name;
        record().sharedPageArgument = argument;
        runSyncEvent(evJsCallPending);
    }
    wakeUi();
    waitForSingleEvent(evJsExecuted);
}

PendingPageCall takePendingPageCall() {
    std::lock_guard lock(syncLock);
    PendingPageCall call{record().pageFunction, std::move(record().sharedPageArgument)};
    record().sharedPageArgument = PageValue();
    return call;
}
