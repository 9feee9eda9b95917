// The desktop's side of the home for games: the recent games in the desktop's standard
// recent-files list (GtkRecentManager; the player's entries are those registered with the
// application name "Velnor", so the file manager's "Recent" shows them too), the open dialog
// (GtkFileChooserNative, so that the desktop's portal dialog is used where there is one) and
// the question asked before a game in progress is left. All of it on the UI thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/gamehome.h"

class RecentGamesGtk {
public:
    RecentGamesGtk();
    // Writes what is still waiting to be written to the list's file.
    ~RecentGamesGtk();
    RecentGamesGtk(const RecentGamesGtk&) = delete;
    RecentGamesGtk& operator=(const RecentGamesGtk&) = delete;

    // Adds or refreshes the entry of the game at `path` (native, absolute: a .zlt file or a
    // game folder) with `title` as its name.
    void record(const std::string& path, const std::string& title);
    // The player's own entries, newest first, at most `most` of them.
    std::vector<RecentGame> games(size_t most = 100) const;
    void forget(const std::string& path);

private:
    GtkRecentManager* manager_ = nullptr;
};

// Shows the open dialog over `parent` and returns at once; the chosen path reaches `chosen`,
// an empty one when the dialog was cancelled.
// Files: ZLT games (*.zlt in any letter case), or every file; `folders`: game folders.
// VELNOR_TEST_CHOOSER_FOLDER (tests only) names the folder the dialog opens in.
void chooseGame(GtkWindow* parent, bool folders, std::function<void(const std::string& path)> chosen);

// "Выйти из текущей игры?"; true when the user chose to leave.
bool askToLeaveGame(GtkWindow* parent);
