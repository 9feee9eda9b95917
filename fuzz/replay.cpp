// Runs checked-in fuzz inputs through a target's entry function, as the fuzzer would, so
// that every input that once found a fault keeps being tried in the normal test suite.
//
// usage: fuzz_replay TARGET FOLDER...   (TARGET: gamefile, savestate or exec)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct Target {
    const char* name;
    Entry entry;
};

const Target kTargets[] = {
    {"gamefile", velnor_fuzz::fuzzGameFile},
    {"savestate", velnor_fuzz::fuzzSaveState},
    {"exec", velnor_fuzz::fuzzExec},
};

}  // namespace

int main(int argc, char** argv) {
    const Target* target = nullptr;
    if (argc >= 3)
        for (const Target& t : kTargets)
            if (std::strcmp(argv[1], t.name) == 0) target = &t;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_replay gamefile|savestate|exec FOLDER...\n");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) {
            std::fprintf(stderr, "not a folder: %s\n", argv[i]);
            return 2;
        }
        for (const auto& e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file()) inputs.push_back(e.path());
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const fs::path& p : inputs) {
        // Named first, so that an input that brings the process down is the last one shown.
        std::fprintf(stderr, "%s\n", p.string().c_str());
        std::ifstream in(p, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        target->entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
