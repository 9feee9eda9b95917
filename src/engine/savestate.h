// Saved states: the whole run-time world written to one UTF-16 file (header, checksum,
// texts, panes, playlist, included files, actions, objects, every named variable slot) and
// read back after validating every count before anything changes.
#pragma once

#include <string>

#include "text.h"

namespace zlt {

// Replaces the file only once the new content is complete; true when it was written. A
// save that an ONGSAVE handler cancels by moving away writes nothing and raises no error,
// but still answers false, so that the host does not take it for a save.
// workers: how many threads encode the variables; 0 lets the size of the state decide (a
// small state is encoded on the calling thread alone). The file is the same either way.
// runHandlers false: the ONGSAVE handlers do not run (the host keeps a state of its own).
bool saveGameState(TextView path, int workers = 0, bool runHandlers = true);
// workers: how many threads restore the variables, as for saveGameState; the world that
// comes out is the same either way.
void loadGameState(TextView path, int workers = 0);

// Removes from `folder` the temporary files of saves ("<name>.tmp<PID>-<n>") whose process
// is no longer alive: what a player killed while saving left behind. The temporary files of
// live processes and of this one stay. Saving and loading call it for their file's folder.
void removeStaleTemporaries(const std::string& folder);

}  // namespace zlt
