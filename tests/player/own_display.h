// A display for the tests that show windows: the one DISPLAY names, or else a virtual X
// server (Xvfb) of the test program's own, started on first use and ended when the program
// ends. So such a test program runs the same under CTest, under xvfb-run or on its own.
#pragma once

namespace testdisplay {

// True when DISPLAY names a display (set here to the program's own Xvfb if it was unset).
bool ensureDisplay();

}  // namespace testdisplay
