// The host's interrupt and the step budget of bounded (fuzz) builds; see budget.h.
#include "budget.h"

#include "errors.h"

namespace zlt {

std::atomic<bool> gInterruptRequested{false};

bool stopForInterrupt() {
    setError(ERR_INTERRUPTED);
    return false;
}

#ifdef ZLT_STEP_BUDGET

namespace {
int64_t gStepsLeft = -1;
}

void setStepBudget(int64_t steps) { gStepsLeft = steps; }

bool spendBudgetStep() {
    if (gStepsLeft < 0) return true;
    if (gStepsLeft > 0) {
        --gStepsLeft;
        return true;
    }
    setError(ERR_BUDGET_SPENT);
    return false;
}

#endif

}  // namespace zlt
