// Stopping running code from outside: the host's interrupt, and the step budget of bounded
// (fuzz) builds. Every statement and every loop pass spends one step (spendStep).
//
// Interrupt: any thread may ask the code running on the engine's thread to stop
// (ZLTInterrupt). The request is one atomic flag read at each step; while it is set, each
// step raises ERR_INTERRUPTED, so every running loop unwinds as after any other error and
// the error record says where the code stopped. The flag stays set until the host clears it.
//
// Step budget: a hostile game can loop for ever (a JUMP back to its own label, a FOR over
// two billion values), which a fuzzer cannot tell from a hang. Built with ZLT_STEP_BUDGET
// defined (fuzz builds and the replay of fuzz inputs only), each step also spends one step
// of a budget the host sets; once it is spent, each further step raises ERR_BUDGET_SPENT.
#pragma once

#include <atomic>
#include <cstdint>

namespace zlt {

// Raised by a step taken while an interrupt is requested.
constexpr int32_t ERR_INTERRUPTED = 200;

extern std::atomic<bool> gInterruptRequested;

// Raises ERR_INTERRUPTED; false.
bool stopForInterrupt();

#ifdef ZLT_STEP_BUDGET

// Outside the error table on purpose: it reads as "Unknown error!" and no game raises it.
constexpr int32_t ERR_BUDGET_SPENT = 199;

// Sets the steps left for the following runs; a negative count means no limit.
void setStepBudget(int64_t steps);
// Spends one step of the budget; false, with ERR_BUDGET_SPENT raised, when none is left.
bool spendBudgetStep();

#endif

// Spends one step; false, with the error raised, when the code must stop.
inline bool spendStep() {
    if (gInterruptRequested.load(std::memory_order_relaxed)) [[unlikely]]
        return stopForInterrupt();
#ifdef ZLT_STEP_BUDGET
    return spendBudgetStep();
#else
    return true;
#endif
}

}  // namespace zlt
