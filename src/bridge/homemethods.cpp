// The home screen's methods of the page object (openGameDialog, openGame, listRecentGames,
// forgetRecentGame), run on the UI thread, and the one way a game path from outside the
// command line is opened. The page gets the recent list through zltRecentGames, a page
// function a game's own page may lack (the call then does nothing).
#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "gamehome.h"
#include "libthread.h"
#include "shell/config.h"
#include "shell/gamepath.h"
#include "shell/i18n.h"
#include "shell/utils.h"

namespace {

GameHome* placedHome = nullptr;

// A page string that names a path: a name that is not valid UTF-8 cannot travel to the page.
bool isUtf8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void sendRecentGames() { jsCallApi("zltRecentGames", recentGamesForPage()); }

// The path argument of a home method, or nothing after the method's message.
std::optional<std::string> pathArgument(const PageValue& arguments, const char* message) {
    if (arguments.empty()) {
        showError(message);
        return std::nullopt;
    }
    if (!arguments[0].is_string()) {
        showError(velnor::tr("Путь к игре не указан."));
        return std::nullopt;
    }
    return arguments[0].get<std::string>();
}

void openGameDialog(const PageValue& arguments) {
    if (!placedHome) return;
    const bool folders = !arguments.empty() && arguments[0].is_string() && arguments[0].get<std::string>() == "folder";
    placedHome->chooseGame(folders, [](const std::string& path) { openGamePath(path); });
}

void openGame(const PageValue& arguments) {
    if (auto path = pathArgument(arguments, velnor::tr("Не указан параметр для openGame!"))) openGamePath(*path);
}

void listRecentGames(const PageValue&) { sendRecentGames(); }

void forgetRecentGame(const PageValue& arguments) {
    auto path = pathArgument(arguments, velnor::tr("Не указан параметр для forgetRecentGame!"));
    if (!path) return;
    if (placedHome) placedHome->forget(*path);
    sendRecentGames();
}

}  // namespace

void setGameHome(GameHome* home) { placedHome = home; }

void openGamePath(const std::string& path) {
    // A page that asks again and again while the message is open gets one message at a time.
    static bool telling = false;
    if (telling) return;
    if (std::optional<std::string> problem = whyNotOpenable(path)) {
        telling = true;
        showError(*problem);
        telling = false;
        return;
    }
    if (placedHome) placedHome->switchTo(path);
}

void openDroppedPaths(const std::vector<std::string>& paths) {
    if (paths.size() != 1 || paths.front().empty()) {
        showError(velnor::tr("Чтобы открыть игру, перетащите в окно один файл игры (.zlt) или одну папку игры."));
        return;
    }
    openGamePath(paths.front());
}

PageValue recentGamesForPage() {
    PageValue games = PageValue::array();
    if (placedHome) {
        for (const RecentGame& game : placedHome->recentGames()) {
            if (!isUtf8(game.path)) continue;
            PageValue entry = PageValue::object();
            entry["path"] = game.path;
            entry["title"] = pageString(game.title);
            entry["folder"] = folderOf(game.path);
            entry["lastPlayed"] = game.lastPlayed;
            const bool found = gamePathExists(game.path);
            entry["found"] = found;
            entry["continuePoint"] = found && hasContinuePoint(game.path);
            games.push_back(std::move(entry));
        }
    }
    PageValue list = PageValue::object();
    list["gameOpen"] = !getString(gameFilePath).empty();
    list["games"] = std::move(games);
    return list;
}

HomeMethod homeMethodHandler(std::string_view name) {
    static const std::pair<std::string_view, HomeMethod> handlers[] = {
        {"openGameDialog", openGameDialog},
        {"openGame", openGame},
        {"listRecentGames", listRecentGames},
        {"forgetRecentGame", forgetRecentGame},
    };
    for (const auto& [known, handler] : handlers) {
        if (known == name) return handler;
    }
    return nullptr;
}
