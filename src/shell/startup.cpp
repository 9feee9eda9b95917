// Start-up: the command-line grammar, the discovery of the game, the saves folder and the
// caption. Everything found goes into the configuration table; a failure shows its message
// and leaves the table as it was before the results were written.
//
// Paths are kept in the player's form (backslashes) from the moment they are read: the
// command line's '/' become backslashes, so that discovery splits a path at its last
// separator. Messages show paths in native form. After discovery the game paths are made
// absolute against the folder the player was started in; the saves folder's digest is
// taken over the game folder as discovery found it, in native form. The saves folder lies
// under the user's documents folder, which need not exist yet: the first save makes it.
#include "startup.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "config.h"
#include "shell/i18n.h"
#include "utils.h"

namespace {

std::optional<std::vector<std::string>>& commandLine() {
    static std::optional<std::vector<std::string>> args;
    return args;
}

// What the command line asks for.
struct Arguments {
    std::optional<std::string> gamePath;  // player form
};

// The grammar over the arguments after the program itself; the option is written to the
// table when it is met. False after a message.
bool readArguments(const std::vector<std::string>& args, Arguments& out) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string arg = stripSpaces(args[i]);
        if (endsWith(arg, ".exe")) continue;
        if (startsWith(arg, "-")) {
            if (arg != "-enable-sound-cache") {
                showError(velnor::tr("Неизвестная опция: [") + arg + "]");
                return false;
            }
            setBool(soundCacheEnabled, true);
            continue;
        }
        if (out.gamePath) {
            showError(velnor::tr("Неизвестный параметр: [") + arg +
                      velnor::tr("]\nВозможно, путь к файлу содержит пробелы и вы забыли взять его в кавычки."));
            return false;
        }
        out.gamePath = toBackslashes(arg);
    }
    return true;
}

// The paths discovery finds, in player form, as found (not yet absolute).
struct Game {
    std::string folder, pagePath, gameFilePath, gameFileName, configFilePath;
};

// Each failure goes to `fail` (start-up shows it; a check before a switch of games only
// collects it).
using Failure = const std::function<void(const std::string&)>&;

bool findGame(const std::string& p, const std::string& cwd, Game& game, Failure fail) {
    if (dirExists(p)) {
        const std::string inner = p + "\\" + contentFolderName;
        game.folder = dirExists(inner) ? inner : p;
        game.pagePath = joinPath(game.folder, pageFileName);
        std::vector<std::string> names;
        if (!findFiles(game.folder, "*.zlt", names)) return false;
        if (names.empty()) {
            fail(velnor::tr("Не найден файл игры в папке ") + nativePath(game.folder));
            return false;
        }
        if (names.size() > 1) {
            fail(velnor::tr("В корневой папке игры должен находиться только один файл с расширением .zlt"));
            return false;
        }
        game.gameFileName = names.front();
        game.gameFilePath = joinPath(game.folder, game.gameFileName);
        game.configFilePath = joinPath(game.folder, configFileName);
        return true;
    }
    if (fileExists(p)) {
        if (endsWith(p, ".vn")) {
            fail(velnor::tr("Загрузка архива vn ещё не реализована."));
            return false;
        }
        if (!endsWith(p, ".zlt")) {
            fail(velnor::tr("Неизвестный формат файла!\nПоддерживаемые форматы: vn, zlt"));
            return false;
        }
        game.gameFilePath = p;
        const size_t slash = p.rfind('\\');
        if (slash == std::string::npos) {
            game.folder = cwd;
            game.gameFileName = p;
        } else {
            // A game in the root folder: the root, not an empty text.
            game.folder = slash == 0 ? std::string("\\") : p.substr(0, slash);
            game.gameFileName = p.substr(slash + 1);
        }
        game.pagePath = joinPath(game.folder, pageFileName);
        game.configFilePath = joinPath(game.folder, configFileName);
        return true;
    }
    const std::string shown = nativePath(p) + "]";
    switch (whyMissing(p)) {
    case MissingKind::File: fail(velnor::tr("Не найден файл: [") + shown); break;
    case MissingKind::Path: fail(velnor::tr("Не найден путь: [") + shown); break;
    case MissingKind::Other: fail(velnor::tr("Не удалось прочесть файл: [") + shown); break;
    }
    return false;
}

// The home folder: HOME when set, else the user database's entry; absent when neither
// names one. (GLib's own answer is not used: it keeps the first value it read and makes
// one up when there is none.)
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

// Without a home folder there is no documents folder either, whatever GLib would make up.
std::optional<std::string> userDocumentsFolder() {
    const std::optional<std::string> home = homeFolder();
    if (!home) return std::nullopt;
    return chooseDocumentsFolder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), home);
}

std::string md5Hex(const std::string& bytes) {
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()),
                                                bytes.size());
    std::string out = digest ? digest : "";
    g_free(digest);
    return out;
}

bool findSaveDir(const std::string& folder, std::string& saveDirectory, Failure fail) {
    const std::optional<std::string> documents = userDocumentsFolder();
    if (!documents) {
        fail(velnor::tr("Не удалось получить путь к папке \"Мои документы\"."));
        return false;
    }
    saveDirectory = joinPath(joinPath(*documents, saveFolderName), md5Hex(nativePath(folder)));
    return true;
}

std::string absolute(const std::string& path, const std::string& cwd) {
    if (path.empty() || path.front() == '\\' || cwd.empty()) return path;
    return joinPath(cwd, path);
}

}  // namespace

std::optional<std::string> chooseDocumentsFolder(const char* configured, const std::optional<std::string>& home) {
    const bool hasConfigured = configured != nullptr && *configured != '\0';
    const std::optional<std::string> homeDocuments =
        home && !home->empty() ? std::optional<std::string>(joinPath(*home, "Documents")) : std::nullopt;
    // A folder that exists first, so that saves stay where they were on machines that had one.
    if (hasConfigured && dirExists(configured)) return toBackslashes(configured);
    if (homeDocuments && dirExists(*homeDocuments)) return homeDocuments;
    if (hasConfigured) return toBackslashes(configured);
    return homeDocuments;
}

void setCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    setCommandLine(std::move(args));
}

void setCommandLine(std::vector<std::string> args) { commandLine() = std::move(args); }

bool parseCommandLine() {
    setBool(soundCacheEnabled, false);
    setInt(saveSlotCount, 5);
    if (!commandLine()) {
        showError(velnor::tr("Не могу прочесть аргументы командной строки"));
        return false;
    }
    Arguments args;
    if (!readArguments(*commandLine(), args)) return false;

    Game game;
    std::string saveDirectory;
    std::string caption = std::string(appName) + " " + appVersion;
    if (args.gamePath) {
        const std::string cwd = currentDir();
        const auto shown = [](const std::string& message) { showError(message); };
        if (!findGame(*args.gamePath, cwd, game, shown) || !findSaveDir(game.folder, saveDirectory, shown))
            return false;
        game.folder = absolute(game.folder, cwd);
        game.pagePath = absolute(game.pagePath, cwd);
        game.gameFilePath = absolute(game.gameFilePath, cwd);
        game.configFilePath = absolute(game.configFilePath, cwd);
    }
    setString(contentPath, game.folder);
    setString(pagePath, game.pagePath);
    setString(gameFilePath, game.gameFilePath);
    setString(gameFileName, game.gameFileName);
    setString(configFilePath, game.configFilePath);
    setString(saveDir, saveDirectory);
    setString(windowTitle, caption);
    setBool(isFullscreen, false);

    if (!loadConfigFile()) return false;
    if (getBool(fullscreenAvailable) && getBool(startFullscreen)) setBool(isFullscreen, true);
    const std::string configuredTitle = getString(title);
    if (!configuredTitle.empty()) setString(windowTitle, configuredTitle);
    return true;
}

std::optional<std::string> commandLineGamePath() {
    if (!commandLine()) return std::nullopt;
    Arguments args;
    const std::vector<std::string>& all = *commandLine();
    // The grammar again, without its messages: the first argument that is neither skipped
    // nor an option.
    for (size_t i = 1; i < all.size(); ++i) {
        const std::string arg = stripSpaces(all[i]);
        if (endsWith(arg, ".exe") || startsWith(arg, "-")) continue;
        args.gamePath = toBackslashes(arg);
        break;
    }
    if (!args.gamePath) return std::nullopt;
    const std::string found = absolute(*args.gamePath, currentDir());
    return nativePath(found);
}

std::optional<std::string> gameStartProblem(const std::string& path) {
    std::optional<std::string> problem;
    const auto keep = [&problem](const std::string& message) {
        if (!problem) problem = message;
    };
    Game game;
    std::string saveDirectory;
    if (!findGame(toBackslashes(path), currentDir(), game, keep)) return problem;
    if (!findSaveDir(game.folder, saveDirectory, keep)) return problem;
    return std::nullopt;
}

std::optional<std::string> savesFolderOf(const std::string& path) {
    const auto quiet = [](const std::string&) {};
    Game game;
    std::string saveDirectory;
    if (!findGame(toBackslashes(path), currentDir(), game, quiet) || !findSaveDir(game.folder, saveDirectory, quiet))
        return std::nullopt;
    return nativePath(saveDirectory);
}
