// The velnor program: plays the game named on its command line (a .zlt file or a game
// folder) in the desktop player's window; without one it shows the asset pack's page.
#include "listener.h"
#include "startup.h"

int main(int argc, char** argv) {
    setCommandLine(argc, argv);
    int status = 0;
    {
        VnApplicationListener listener;
        status = listener.application().run();
    }
    return status;
}
