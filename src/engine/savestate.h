// Saved states: the whole run-time world written to one UTF-16 file (header, checksum,
// texts, panes, playlist, included files, actions, objects, every named variable slot) and
// read back after validating every count before anything changes.
#pragma once

#include "text.h"

namespace zlt {

// Replaces the file only once the new content is complete; true when it was written. A
// save that an ONGSAVE handler cancels by moving away writes nothing and raises no error,
// but still answers false, so that the host does not take it for a save.
bool saveGameState(TextView path);
void loadGameState(TextView path);

}  // namespace zlt
