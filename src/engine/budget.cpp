// The step budget of bounded (fuzz) builds; see budget.h. Empty in normal builds.
#include "budget.h"

#ifdef ZLT_STEP_BUDGET

#include "errors.h"

namespace zlt {

namespace {
int64_t gStepsLeft = -1;
}

void setStepBudget(int64_t steps) { gStepsLeft = steps; }

bool spendStep() {
    if (gStepsLeft < 0) return true;
    if (gStepsLeft > 0) {
        --gStepsLeft;
        return true;
    }
    setError(ERR_BUDGET_SPENT);
    return false;
}

}  // namespace zlt

#endif
