// The details of a saved state, kept in a small JSON file beside it ("<n>.json" beside a slot's
// "<n>.sav", "continue.json" beside "continue.sav"): when it was saved (local time), the
// location, the first line of the main text as plain text, the play time, and the size of the
// state file it describes. They are for people to read; the state file alone is what opens.
//
// Invariants: a details file is written only after its state file was saved, and replaces the
// old one by rename, so it is never seen half written; what is read back is checked value by
// value (a file that is too large, not JSON, or holds other types yields null or fewer
// properties), and the texts in it are never taken for markup anywhere.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "protocol/pagevalue.h"

// The longest first line kept, in characters (code points), an ellipsis included.
inline constexpr size_t detailsLineLimit = 120;
// A details file larger than this is not read.
inline constexpr size_t detailsFileLimit = 4096;

// The file names in the game's save folder, in player form (backslashes).
std::string slotStatePath(int32_t slot);
std::string slotDetailsPath(int32_t slot);
std::string continueStatePath();
std::string continueDetailsPath();

// The first non-empty line of a main text as plain text: markup removed when the text is
// HTML, the common entities decoded, spaces joined, cut to detailsLineLimit characters.
std::string firstLineOf(std::u16string_view text, bool html);
// "YYYY-MM-DDTHH:MM:SS" in local time.
std::string localTimeText(std::time_t when);

// Library thread, right after a successful save of `statePath`: the details of the world as
// it was saved.
PageValue describeSavedState(const std::string& statePath);
// Writes the details beside the state (temporary name, then rename). False when it failed;
// the old details file then stays as it was.
bool writeDetails(const std::string& detailsPath, const PageValue& details);
// The checked details of a state, or null when the state file is missing, the details file
// is missing, unreadable, too large or not a JSON object, or when it describes a state file
// of another size (the state was replaced by something else since).
PageValue readDetails(const std::string& detailsPath, const std::string& statePath);
