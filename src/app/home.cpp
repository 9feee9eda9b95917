// The home for games as the program wires it, and the restart on another game.
#include "home.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/libthread.h"
#include "desktop/view_gtk.h"
#include "desktop/windowplace.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "shell/utils.h"

PlayerHome::PlayerHome(std::function<View*()> view) : view_(std::move(view)) {}

void PlayerHome::recordStartedGame() {
    const std::optional<std::string> path = commandLineGamePath();
    if (!path || getString(gameFilePath).empty()) return;
    std::string name = getString(title);
    if (name.empty()) name = getString(gameFileName);
    recent_.record(*path, name);
}

namespace {

GtkWindow* windowOf(View* view) {
    auto* gtkView = dynamic_cast<ViewGtk*>(view);
    return gtkView ? gtkView->window() : nullptr;
}

// A game's own page comes from a stranger: it sees no recent games and opens no dialog.
bool playersOwnPage(View* view) {
    auto* gtkView = dynamic_cast<ViewGtk*>(view);
    return gtkView && gtkView->showsPackPage();
}

}  // namespace

std::vector<RecentGame> PlayerHome::recentGames() {
    if (!playersOwnPage(view_())) return {};
    return recent_.games();
}

void PlayerHome::forget(const std::string& path) {
    if (playersOwnPage(view_())) recent_.forget(path);
}

void PlayerHome::chooseGame(bool folders, std::function<void(const std::string& path)> chosen) {
    // One dialog at a time, however often a page asks.
    if (target_ || choosing_ || !playersOwnPage(view_())) return;
    choosing_ = true;
    ::chooseGame(windowOf(view_()), folders, [this, chosen = std::move(chosen)](const std::string& path) {
        choosing_ = false;
        if (!path.empty()) chosen(path);
    });
}

void PlayerHome::switchTo(const std::string& path) {
    View* view = view_();
    if (target_ || asking_ || !view) return;
    // A game's own page never changes the game without the user's word.
    if (isGameRunning() || !playersOwnPage(view)) {
        asking_ = true;
        const bool leave = askToLeaveGame(windowOf(view));
        asking_ = false;
        // The window may have been closed meanwhile.
        view = view_();
        if (view && !leave) {
            // The keys go to the game again, not to the window around it.
            if (auto* gtkView = dynamic_cast<ViewGtk*>(view)) gtk_widget_grab_focus(GTK_WIDGET(gtkView->webView()));
        }
        if (!leave || !view || target_) return;
    }
    target_ = SwitchTarget{path, view->placement()};
    view->requestClose();
}

void restartOn(const SwitchTarget& target, const std::vector<std::string>& args) {
    // The options of this start (they were accepted once) and the new game path.
    std::vector<std::string> next{args.empty() ? std::string("velnor") : args.front()};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string arg = stripSpaces(args[i]);
        if (startsWith(arg, "-")) next.push_back(arg);
    }
    next.push_back(target.path);
    std::vector<char*> argv;
    for (std::string& arg : next) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!target.placement.empty()) ::setenv(windowPlacementVariable, target.placement.c_str(), 1);
    // Nothing this player opened (the display, sockets, files) goes on into the next one, so
    // that switching again and again piles nothing up.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv("/proc/self/exe", argv.data());
    showError(std::string(velnor::tr("Не удалось запустить игру: ")) + std::strerror(errno));
}
