// The velnor program: plays the game named on its command line (a .zlt file or a game
// folder) in the desktop player's window; without one it shows the asset pack's page.
// Before anything else it wires the layers: every report becomes a message box, and the
// game's sounds go to the sound module; then it takes the locale and the interface language,
// before any text is shown.
#include "desktop/messagebox.h"
#include "listener.h"
#include "mixersound.h"
#include "shell/i18n.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    installMessageBoxes();
    static MixerSound sound;
    setGameSound(&sound);
    velnor::chooseInterfaceLanguage("");
    setCommandLine(argc, argv);
    int status = 0;
    {
        VnApplicationListener listener;
        status = listener.application().run();
    }
    return status;
}
