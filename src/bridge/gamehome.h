// The player's home for games as the bridge sees it: the desktop's list of recent games, its
// open dialog, and the switch to another game, which the program puts in place at start-up
// (the desktop's GtkRecentManager and GtkFileChooserNative, the listener's restart). Until
// then, and wherever nothing is put in place, the list is empty and nothing opens.
// Every call comes from the UI thread; the implementation in place must outlive the page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/pagevalue.h"

struct RecentGame {
    std::string path;     // native, absolute; what openGame is given back
    std::string title;    // config.xml's title when the game had one, else the file name
    int64_t lastPlayed;   // seconds since 1970
};

class GameHome {
public:
    virtual ~GameHome() = default;
    // The player's own entries of the desktop's recent list, newest first.
    virtual std::vector<RecentGame> recentGames() = 0;
    virtual void forget(const std::string& path) = 0;
    // Shows the open dialog (a game folder with `folders`); never waits for it. The chosen
    // path goes to `chosen`, on the UI thread; nothing when the dialog is cancelled.
    virtual void chooseGame(bool folders, std::function<void(const std::string& path)> chosen) = 0;
    // Starts the player again on `path`, which has been checked: asks first while a game is
    // in progress, then closes the window the way the user's close does.
    virtual void switchTo(const std::string& path) = 0;
};

// Puts `home` in place (null: none). Called before the page is loaded.
void setGameHome(GameHome* home);

// Opens the game at `path` (outside input: checked first; what is wrong with it is shown
// and the current game goes on). The one way every source of a path takes.
void openGamePath(const std::string& path);
// What was dropped on the window (one native path per item, empty for an item that is not a
// local file): one game file or game folder opens as openGamePath does; anything else only
// says why nothing was opened.
void openDroppedPaths(const std::vector<std::string>& paths);
// The recent list as the page gets it with zltRecentGames: {"gameOpen": bool, "games":
// [{"path", "title", "folder", "lastPlayed", "found", "continuePoint"}...]}.
PageValue recentGamesForPage();

// The handler of the home method `name` of the protocol table; null for any other name.
using HomeMethod = void (*)(const PageValue& arguments);
HomeMethod homeMethodHandler(std::string_view name);
