// The player's side of the resolver: game-relative names inside a folder given in player or
// native form. The search itself is the engine's, so that both find the same files.
#include "paths.h"

#include "pathresolve.h"
#include "utils.h"

std::optional<std::string> resolveGamePath(std::string_view base, std::string_view name) {
    std::string out;
    if (!zlt::resolveInFolder(nativePath(base), name, false, out)) return std::nullopt;
    return out;
}
