// The update checker: fetches the update feed in the background and tells the user once when
// a newer release exists. An empty feed address (the default build) checks nothing.
#pragma once

void startUpdater();
// Cancels a fetch in flight and returns at once.
void cleanupUpdater();
