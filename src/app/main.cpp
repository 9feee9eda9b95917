// The velnor program: plays the game named on its command line (a .zlt file or a game
// folder) in the desktop player's window; without one it shows the asset pack's page.
// Before anything else it takes the locale and the interface language, and wires the layers:
// every report becomes a message box, and the game's sounds go to the sound module. When the
// user chose another game, the program starts again on it once its window has closed.
#include "desktop/messagebox.h"
#include "desktop/windowplace.h"
#include "listener.h"
#include "mixersound.h"
#include "shell/settings.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "shell/starttrace.h"

int main(int argc, char** argv) {
    markStart("main");
    // The preferences are read once, before anything that may use them; then the locale and
    // the interface language (the user's choice outranks the environment), while this is the
    // only thread.
    loadSettings();
    velnor::chooseInterfaceLanguage(currentSettings().language);
    // The window's place from the player that started this one for a switch of games.
    takeWindowPlacement();
    installMessageBoxes();
    static MixerSound sound;
    setGameSound(&sound);
    setCommandLine(argc, argv);
    int status = 0;
    std::optional<SwitchTarget> next;
    {
        VnApplicationListener listener;
        status = listener.application().run();
        if (listener.home()) next = listener.home()->switchTarget();
    }
    // Another game was chosen: the window is closed and the game stopped; the player starts
    // again on it, exactly as the command line would start it.
    if (next) restartOn(*next, std::vector<std::string>(argv, argv + argc));
    return status;
}
