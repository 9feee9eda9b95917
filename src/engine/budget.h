// Bounded runs for fuzzing. A hostile game can loop for ever (a JUMP back to its own label,
// a FOR over two billion values), which a fuzzer cannot tell from a hang. Built with
// ZLT_STEP_BUDGET defined (fuzz builds and the replay of fuzz inputs only), every statement
// and every loop pass spends one step of a budget the host sets; once it is spent, each
// further step raises ERR_BUDGET_SPENT, so every running loop unwinds as after any error.
// Without the define spendStep() is a constant true and the engine behaves as always.
#pragma once

#include <cstdint>

namespace zlt {

#ifdef ZLT_STEP_BUDGET

// Outside the error table on purpose: it reads as "Unknown error!" and no game raises it.
constexpr int32_t ERR_BUDGET_SPENT = 199;

// Sets the steps left for the following runs; a negative count means no limit.
void setStepBudget(int64_t steps);
// Spends one step; false, with ERR_BUDGET_SPENT raised, when none is left.
bool spendStep();

#else

constexpr bool spendStep() { return true; }

#endif

}  // namespace zlt
