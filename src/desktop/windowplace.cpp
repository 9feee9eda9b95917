// The window's place and size handed from one player to the next.
#include "windowplace.h"

#include <charconv>
#include <cstdlib>

namespace {

// Holds the one placement that takeWindowPlacement stores and startPlacement copies out; empty
// until a valid value has been read.
std::optional<WindowPlacement>& taken() {
    static std::optional<WindowPlacement> placement;
    return placement;
}

constexpr int largestSize = 32767;

}  // namespace

// Checks no range: a width of 0 is written as it is, and parsePlacement then refuses it.
std::string placementText(const WindowPlacement& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.width) + "," +
           std::to_string(p.height);
}

std::optional<WindowPlacement> parsePlacement(const std::string& text) {
    int values[4] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        // from_chars takes a minus sign but no leading space or plus, and an overflow is an error,
        // so "10, 20,800,600" fails at its second number.
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
        if (i < 3) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
    }
    // Refuses anything after the fourth number, as in "10,20,800,600,".
    if (at != end) return std::nullopt;
    const WindowPlacement p{values[0], values[1], values[2], values[3]};
    if (p.width < 1 || p.height < 1 || p.width > largestSize || p.height > largestSize) return std::nullopt;
    if (p.x < -largestSize || p.y < -largestSize || p.x > largestSize || p.y > largestSize) return std::nullopt;
    return p;
}

void takeWindowPlacement() {
    // Parsed before the removal below, because `value` points into the environment.
    if (const char* value = std::getenv(windowPlacementVariable)) taken() = parsePlacement(value);
    ::unsetenv(windowPlacementVariable);
}

std::optional<WindowPlacement> startPlacement() { return taken(); }
