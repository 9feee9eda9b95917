// Checks of a game path that comes from the home screen, the open dialog or a drop.
#include "gamepath.h"

#include <sys/stat.h>

#include "i18n.h"
#include "startup.h"
#include "utils.h"

namespace {

// A name the command line would not pass on as this very path.
bool readOtherwise(const std::string& path) {
    return path.front() != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos ||
           stripSpaces(path) != path || endsWith(path, ".exe");
}

}  // namespace

std::optional<std::string> whyNotOpenable(const std::string& path) {
    using velnor::tr;
    if (path.empty()) return std::string(tr("Путь к игре не указан."));
    if (readOtherwise(path)) return std::string(tr("Этот путь не открывается как игра: ")) + "[" + path + "]";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string(tr("Игра не найдена: ")) + "[" + path + "]";
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return std::string(tr("Это не файл игры и не папка: ")) + "[" + path + "]";
    return gameStartProblem(path);
}

bool gamePathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

bool hasContinuePoint(const std::string& path) {
    if (!gamePathExists(path)) return false;
    const std::optional<std::string> folder = savesFolderOf(path);
    if (!folder) return false;
    struct stat st {};
    const std::string file = *folder + "/" + continuePointFileName;
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
