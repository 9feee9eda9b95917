// libFuzzer's entry point for one target; FUZZ_ENTRY names the target's entry function.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return velnor_fuzz::FUZZ_ENTRY(data, size);
}
