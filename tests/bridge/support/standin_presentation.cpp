// Test-only stand-in for the skin, linked into the bridge tests only while the presentation
// module is not part of the build.
#include "../../../src/presentation/skin.h"

void resetSkinDefaults() {}
void markSkinAllChanged() {}
void clearSkinChanges() {}
