// The velnor program: plays the game named on its command line (a .zlt file or a game
// folder) in the desktop player's window; without one it shows the asset pack's page.
// Before anything else it wires the layers: every report becomes a message box, and the
// game's sounds go to the sound module.
#include "desktop/messagebox.h"
#include "listener.h"
#include "mixersound.h"
#include "shell/startup.h"
#include "shell/starttrace.h"

int main(int argc, char** argv) {
    markStart("main");
    installMessageBoxes();
    static MixerSound sound;
    setGameSound(&sound);
    setCommandLine(argc, argv);
    int status = 0;
    {
        VnApplicationListener listener;
        status = listener.application().run();
    }
    return status;
}
