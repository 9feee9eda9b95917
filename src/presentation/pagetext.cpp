// Game texts and colours for the page: the fixed chain of replacements that makes a plain
// text safe for HTML (unless the game writes HTML itself), and CSS colour texts from the
// engine's colour numbers (red in the low byte).
#include "pagetext.h"

#include <cstdio>

#include "skin.h"

namespace {

// Every occurrence, left to right; the search goes on after the inserted text.
void replaceEvery(std::string& text, std::string_view search, std::string_view replacement) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + search.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string textToPageHtml(std::string_view text) {
    std::string out(text);
    if (isHtmlMode()) return out;
    replaceEvery(out, "\n", "<br />");
    replaceEvery(out, "&", "&amp;");
    replaceEvery(out, "&amp;quot;", "&quot;");
    replaceEvery(out, "&amp;nbsp;", "&nbsp;");
    replaceEvery(out, "&amp;lt;", "&lt;");
    replaceEvery(out, "&amp;gt;", "&gt;");
    replaceEvery(out, "&amp;amp;", "&amp;");
    replaceEvery(out, "\\\"", "&quot;");
    replaceEvery(out, "\\'", "&#39;");
    return out;
}

std::string colorToHtml(int32_t colour) {
    const auto bits = static_cast<uint32_t>(colour);
    const unsigned red = bits & 0xFFu, green = (bits >> 8) & 0xFFu, blue = (bits >> 16) & 0xFFu;
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
    return text;
}
