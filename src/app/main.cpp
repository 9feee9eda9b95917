// The velnor program: plays the game named on its command line (a .zlt file or a game
// folder) in the desktop player's window; without one it shows the asset pack's page.
// Before anything else it takes the locale and the interface language, and wires the layers:
// every report becomes a message box, and the game's sounds go to the sound module.
#include "desktop/messagebox.h"
#include "listener.h"
#include "mixersound.h"
#include "shell/settings.h"
#include "shell/i18n.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    // The preferences are read once, before anything that may use them; then the locale and
    // the interface language (the user's choice outranks the environment), while this is the
    // only thread.
    loadSettings();
    velnor::chooseInterfaceLanguage(currentSettings().language);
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
