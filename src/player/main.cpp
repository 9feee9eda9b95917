// The velnor program: takes its command line, finds the game and its settings, and ends.
// A failed start-up has shown its message; the program ends with status 0 either way.
#include "config.h"
#include "startup.h"

int main(int argc, char** argv) {
    setCommandLine(argc, argv);
    initConfigLock();
    parseCommandLine();
    destroyConfigLock();
    return 0;
}
