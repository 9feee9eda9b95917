// The ZLT engine's public interface: the operations a host uses to drive a game, the
// read-only queries it builds its display from, and the table of callbacks through which
// the engine reports everything visible.
//
// Everything here runs on the one thread that owns the engine. Texts are UTF-16; a text
// the engine hands out stays owned by the engine and is valid until the next operation.
// A null pointer stands for an absent text.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Callback slots. Slot 0 is never called.
enum ZLTCallbackSlot : int {
    ZLT_CB_NONE = 0,
    ZLT_CB_IS_PLAYING = 1,     // text: file path; returns non-zero when playing (default 0)
    ZLT_CB_PLAY_FILE = 2,      // text: file path, num1: volume 0-100
    ZLT_CB_CLOSE_FILE = 3,     // text: file path, or null for all sounds
    ZLT_CB_SHOW_IMAGE = 4,     // text: picture path, or null for none
    ZLT_CB_SHOW_WINDOW = 5,    // num1: pane 0-3 (actions, objects, stat, input), num2: visible 0/1
    ZLT_CB_DELETE_MENU = 6,
    ZLT_CB_ADD_MENU_ITEM = 7,  // text: item text, text2: picture path or null
    ZLT_CB_SHOW_MENU = 8,      // returns the chosen index, -1 for none (default -1)
    ZLT_CB_SHOW_MESSAGE = 9,   // text
    ZLT_CB_REFRESH = 10,       // num1: redraw flag
    ZLT_CB_SET_TIMER = 11,     // num1: milliseconds
    ZLT_CB_SET_INPUT_TEXT = 12,// text, or null for empty
    ZLT_CB_SYSTEM = 13,        // text: command
    ZLT_CB_OPEN_GAME_STATUS = 14, // text: file path, or null to let the host choose
    ZLT_CB_SAVE_GAME_STATUS = 15, // text: file path, or null to let the host choose
    ZLT_CB_SLEEP = 16,         // num1: milliseconds
    ZLT_CB_GET_MS_COUNT = 17,  // returns milliseconds since the previous call (default 0)
    ZLT_CB_INPUT_BOX = 18,     // text: prompt; write the answer into buffer (capacity units)
    ZLT_CB_VERSION = 19,       // text: parameter; write the answer into buffer (capacity units)
    ZLT_CB_SLOT_COUNT = 20
};

// The arguments of one callback; which fields are meaningful depends on the slot (above).
struct ZLTCallArgs {
    const char16_t* text = nullptr;
    const char16_t* text2 = nullptr;
    int32_t num1 = 0;
    int32_t num2 = 0;
    char16_t* buffer = nullptr;  // slots 18 and 19: holds an empty text on entry
    int32_t capacity = 0;        // slots 18 and 19: 511
};

// A host function for one slot. The result is used by slots 1, 8 and 17 and ignored elsewhere.
using ZLTHostFn = std::function<int32_t(const ZLTCallArgs&)>;

struct ZLTErrorInfo {
    int32_t code = 0;
    const char16_t* location = nullptr;  // name of the location, null when none
    int32_t action = -1;
    int32_t line = 0;
};

// Life cycle and callbacks.
bool ZLTInitEngine();
void ZLTReleaseEngine();
bool ZLTInstallCallback(int slot, ZLTHostFn fn);  // an empty fn clears the slot

// Operations. Each returns true on success; after false the host reads ZLTGetErrorInfo.
// File paths (the game file, and saved states here and in INCLIB / OPENQST) are opened as
// written when they exist; otherwise backslashes count as separators and names are looked
// up ignoring letter case, without leaving the game's folder (pathresolve.h).
bool ZLTLoadGameWorld(std::u16string_view path);
bool ZLTRestartGame();
bool ZLTExecString(std::u16string_view code);
bool ZLTSetSelActionIndex(int32_t index);
bool ZLTExecuteSelActionCode();
bool ZLTSetSelObjectIndex(int32_t index);
bool ZLTExecCounter();
bool ZLTExecUserInput();
bool ZLTSaveGame(std::u16string_view path, bool refresh);
bool ZLTOpenSavedGame(std::u16string_view path, bool refresh);
// ZLTSaveGame without the game's ONGSAVE handlers and without a refresh: the host keeps the
// state for itself (a turn to take back, a point to continue from), the game does not save.
// The file is the one ZLTSaveGame writes; ZLTOpenSavedGame opens it.
bool ZLTKeepGameState(std::u16string_view path);
void ZLTSetInputText(std::u16string_view text);
// Element `index` of a variable; *text may be null (absent). False on an error or a bad index.
bool ZLTReadVariable(std::u16string_view name, int32_t index, int32_t* number, const char16_t** text);

// Interrupt, from any thread: the code running now stops at its next statement or loop
// pass with error 200 ("Interrupted!"), its error record saying where it stopped. The
// request stays in force, so code started afterwards stops at once too, until the host
// clears it (on the engine's thread, before the next operation it wants to run).
void ZLTInterrupt();
void ZLTClearInterrupt();
bool ZLTIsInterruptRequested();

// Queries (no side effects).
ZLTErrorInfo ZLTGetErrorInfo();
const char16_t* ZLTErrorText(int32_t code);
const char16_t* ZLTGetMainText();  // null when empty
const char16_t* ZLTGetStatText();  // null when empty
bool ZLTIsMainTextChanged();
bool ZLTIsStatTextChanged();
bool ZLTIsActionsChanged();
bool ZLTIsObjectsChanged();
int32_t ZLTGetActionCount();
// False (and nulls) for an index outside the list.
bool ZLTGetAction(int32_t index, const char16_t** description, const char16_t** image);
int32_t ZLTGetObjectCount();
bool ZLTGetObject(int32_t index, const char16_t** name, const char16_t** image);
int32_t ZLTGetSelectedObject();
// The text of one line of a location's code (action -1) or of the code of its action slot
// `action`, with `line` counted from 1 as ZLTErrorInfo counts it: the line as the engine
// runs it (trimmed, continuation lines joined). Null when the location, the slot or the line
// does not exist. For error reports that show the failing line.
const char16_t* ZLTGetCodeLine(std::u16string_view location, int32_t action, int32_t line);

// The name of the current location (what CURLOC gives); null when there is none.
const char16_t* ZLTGetCurrentLocation();
// The play time in milliseconds as of the last save or opened state (a save brings it up to
// date first, so right after one it is the time played so far).
int32_t ZLTGetPlayTime();

// The engine version the game sees.
inline constexpr const char16_t* ZLT_ENGINE_VERSION = u"5.7.0";
