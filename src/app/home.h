// The player's home for games as the program wires it: the desktop's recent list and open
// dialog behind the bridge's GameHome, and the switch to another game. Only the player's own
// page (the asset pack's) sees the recent list, changes it and opens the dialog; a game's own
// page may ask for a game to be opened, and the user is always asked first. A switch asks first
// while a game is in progress, keeps the window's place and size, and closes the window
// through the user's own close (so that everything a close does happens); main then starts
// the player again on the chosen path (restartOn), through the same start-up as the command
// line. Everything here runs on the UI thread, except restartOn, which runs after the loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/gamehome.h"
#include "desktop/home_gtk.h"

class View;

// Where the player starts again after its window was closed for a switch.
struct SwitchTarget {
    std::string path;       // native, absolute, checked
    std::string placement;  // the window's, for the next player's window; may be empty
};

class PlayerHome : public GameHome {
public:
    // `view`: the window, asked when it is needed (absent before and after it exists).
    explicit PlayerHome(std::function<View*()> view);

    // Records the game the command line started (config.xml's title, else the file name).
    void recordStartedGame();

    std::vector<RecentGame> recentGames() override;
    void forget(const std::string& path) override;
    void chooseGame(bool folders, std::function<void(const std::string& path)> chosen) override;
    void switchTo(const std::string& path) override;

    const std::optional<SwitchTarget>& switchTarget() const { return target_; }

private:
    std::function<View*()> view_;
    RecentGamesGtk recent_;
    std::optional<SwitchTarget> target_;
    bool asking_ = false;
    bool choosing_ = false;  // the open dialog is shown
};

// Replaces the process by the player on `target` with the options of the command line it was
// started with (`args`, main's arguments). Returns only when that failed, after a message.
void restartOn(const SwitchTarget& target, const std::vector<std::string>& args);
