// The game timer: entry 16 of the sync table, armed with timerInterval, and the clock base of
// the engine's elapsed-time query.
//
// timerArmed remembers whether the timer was last armed or cancelled, so that a slot
// operation that ends early can restore a counter the slot dialog stopped, and a new
// interval can take effect at once on a running timer, never on a cancelled one.
//
// One thread owns the timer: only the library thread arms and cancels it, so timerArmed and
// the table's timer never disagree. The UI thread's stop and re-arm for the slot dialog are
// requests (evTimerRequest with the wanted state as its index payload), applied by the
// library thread between requests and before any tick; a tick that fell due before a cancel
// is dropped with it, so no counter run starts after the slot dialog was asked to open.
#include <chrono>

#include "exchange.h"
#include "shell/i18n.h"
#include "shell/report.h"
#include "syncstate.h"

std::atomic<int32_t> timerInterval{0};
std::atomic<int64_t> msCountBase{0};

namespace {
std::atomic<bool> timerArmed{false};

void applyTimerRequest(int32_t kind) {
    if (kind == timerRequestArm) armTimer();
    else if (kind == timerRequestCancel) cancelTimer();
}
}  // namespace

void armTimer() {
    SyncTable* table = syncTable();
    if (!table) return;
    const int32_t interval = timerInterval.load();
    const std::chrono::milliseconds period(interval);
    if (!table->setTimer(period, period)) {
        // A negative interval cannot be armed; the timer keeps its state.
        showError(velnor::tr("Не удалось установить интервал таймера!"));
        return;
    }
    timerArmed = true;
}

void cancelTimer() {
    if (SyncTable* table = syncTable()) {
        table->cancelTimer();
        table->tryConsume(evTimer);
    }
    timerArmed = false;
}

// The request's payload tells whether one is pending (its signal may have been consumed by
// the wait already); a request taken earlier with its signal leaves none.
void servePendingTimerRequest() { applyTimerRequest(takeSharedIndexIfSet(evTimerRequest)); }

void serveTimerRequest() { applyTimerRequest(takeSharedIndex(evTimerRequest)); }

void requestTimerCancel() { postIndex(evTimerRequest, timerRequestCancel); }

void requestTimerArm() { postIndex(evTimerRequest, timerRequestArm); }

bool isTimerArmed() { return timerArmed.load(); }

void rearmCancelledTimer() {
    if (!timerArmed.load()) armTimer();
}

void setTimerInterval(int32_t ms) {
    const int32_t previous = timerInterval.exchange(ms);
    if (previous != ms && timerArmed.load()) armTimer();
}

int64_t clockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bridgeClock()->now()).count();
}
