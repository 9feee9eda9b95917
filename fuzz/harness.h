// What the fuzz targets share: a private scratch folder, game files written in any of the
// four stored forms, the small fixed game most targets play, a host that serves every
// callback, and the checks made after every engine operation.
//
// The engine is started once per process; every input then loads a game and starts it,
// which replaces the whole world, so that an input's outcome does not depend on the inputs
// before it. The world an input leaves stays until the next input replaces it (an input that
// left much memory in use has it freed first, so that the next one meets the same memory
// limit). The runs of every game an input plays are bounded by the engine's step budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velnor_fuzz {

// ---- The targets' entry functions (libFuzzer calls them through LLVMFuzzerTestOneInput, the
// replay test calls them on the checked-in inputs). They always return 0.

// The input is a game file: loaded as the game and started, then included into the fixed
// game with INCLIB, its new locations called, and freed again with FREELIB.
int fuzzGameFile(const uint8_t* data, size_t size);
// The input is a saved-state file opened while the fixed game runs (an odd size sets DEBUG,
// which lifts the checksum check); a state that opens is played a little, saved and opened
// again.
int fuzzSaveState(const uint8_t* data, size_t size);
// The input is UTF-8 game code run with ZLTExecString in the fixed game; then the actions
// and objects it leaves are chosen, the counter and the input line run, and the world is
// saved and opened again.
int fuzzExec(const uint8_t* data, size_t size);

// Limits the memory game code may take while it lives (memory_limit.cpp): a request past
// the limit fails as when memory runs out, so a hostile input meets the engine's
// out-of-memory error instead of exhausting the machine.
class MemoryLimit {
public:
    // Bytes allocated through operator new and not freed yet.
    static size_t inUse();
    MemoryLimit();
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

// ---- Game files ----------------------------------------------------------------------------

struct GameAction {
    std::u16string picture, description, code;
};

struct GameLocation {
    std::u16string name, description, code;
    std::vector<GameAction> actions = {};
};

enum class GameForm { Utf16, Cp1251, OldUtf16, OldCp1251 };

// The bytes of a game file holding `locations` in the given form. Characters that the
// Windows-1251 code page lacks are written as "?" in the 8-bit forms.
std::string gameFileBytes(const std::vector<GameLocation>& locations, GameForm form);

// The fixed game: a few locations with actions, a function location, an event handler
// location; its included library holds one new location and one that the game has already.
const std::vector<GameLocation>& fixedGame();
const std::vector<GameLocation>& fixedLibrary();

// ---- The scratch folder ----------------------------------------------------------------------

// A folder of this process's own, created on first use and removed when the process ends;
// the path ends with "/".
const std::string& scratchFolder();
void writeScratchFile(const std::string& name, std::string_view bytes);
std::u16string scratchPath(const std::string& name);

// ---- Running ---------------------------------------------------------------------------------

// Steps each game an input plays may spend (renewed by startEngine).
constexpr int64_t kStepsPerGame = 3000;

// More memory than this still in use when an input begins is what the previous input left
// in the world; releaseLeftovers frees it.
constexpr size_t kMostLeftOver = size_t{16} << 20;

// Starts the engine with every callback installed (once) and renews the budget; the next
// game loaded and started replaces everything the previous input left.
void startEngine();
// Loads the fixed game and starts it. The game file is written into the scratch folder,
// loaded and its code prepared once; later calls put a copy of that loaded game in place.
void startFixedGame();
// Called before an input's memory limit applies: empties the world the previous input left
// when it holds more than kMostLeftOver bytes.
void releaseLeftovers();
// Aborts when an operation left the engine in a state no operation may leave it in.
void checkSettled();
// Chooses each action (at most `limit`), then the first object, runs the counter and the
// input line: the ways a host runs code besides ZLTExecString.
void pokeWorld(int limit);
// Saves the world and opens the save again; a save that succeeded must open again.
void saveAndReopen();

}  // namespace velnor_fuzz
