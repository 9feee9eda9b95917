// Saved states: the whole run-time world written to one UTF-16 file (header, checksum,
// texts, panes, playlist, included files, actions, objects, every named variable slot) and
// read back after validating every count before anything changes.
#pragma once

#include "text.h"

namespace zlt {

void saveGameState(TextView path);  // replaces the file only once the new content is complete
void loadGameState(TextView path);

}  // namespace zlt
