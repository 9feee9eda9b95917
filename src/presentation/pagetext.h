// Game texts and colours as the page receives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text made safe for HTML, unless the skin's useHtml setting is on.
std::string textToPageHtml(std::string_view text);
// "#RRGGBB" from the engine's colour layout (red in the low byte).
std::string colorToHtml(int32_t colour);
