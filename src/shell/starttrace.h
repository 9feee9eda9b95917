// Marks of the program's start for the start benchmark: with VELNOR_START_TRACE set in the
// environment, each mark writes "velnor: start STAGE MS" to standard error, MS being the
// wall-clock time in milliseconds (with a fraction), so that a benchmark can set it against the
// time it started the process. Without the variable a mark costs one test of a flag. Each
// stage is written once, the first time it is reached; marks may come from any thread.
#pragma once

void markStart(const char* stage);
