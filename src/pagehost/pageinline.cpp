// Putting the page's own scripts and style sheets into its text (see pageinline.h).
#include "pageinline.h"

#include <algorithm>
#include <cctype>

namespace {

struct Form {
    const char* open;   // the element up to its file name
    const char* close;  // what follows the file name
    const char* end;    // the tag that would end the element inside its text
    const char* inlineOpen;
    const char* inlineClose;
    bool named;  // a script: it keeps its name in error reports
};

constexpr Form forms[] = {
    {"<script src=\"", "\"></script>", "</script", "<script>", "</script>", true},
    {"<link rel=\"stylesheet\" href=\"", "\">", "</style", "<style>", "</style>", false},
};

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:?#\"<>&") == std::string::npos;
}

bool holdsEnd(const std::string& text, const char* end) {
    std::string lower(text.size(), '\0');
    std::transform(text.begin(), text.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(end) != std::string::npos;
}

// The element at `at` (which begins with form.open) in one piece, and where it ended; nothing
// when it stays as it is.
std::optional<std::string> inlined(const std::string& html, std::size_t at, const Form& form,
                                   const std::function<std::optional<std::string>(const std::string&)>& read,
                                   std::size_t& after) {
    const std::size_t nameAt = at + std::char_traits<char>::length(form.open);
    const std::size_t nameEnd = html.find('"', nameAt);
    if (nameEnd == std::string::npos || html.compare(nameEnd, std::char_traits<char>::length(form.close), form.close) != 0)
        return std::nullopt;
    const std::string name = html.substr(nameAt, nameEnd - nameAt);
    if (!isPlainName(name)) return std::nullopt;
    const std::optional<std::string> text = read(name);
    if (!text || holdsEnd(*text, form.end)) return std::nullopt;
    after = nameEnd + std::char_traits<char>::length(form.close);
    std::string out = form.inlineOpen;
    out += *text;
    if (form.named) {
        // Error reports and the inspector name the script as before.
        if (!out.ends_with("\n")) out += '\n';
        out += "//# sourceURL=" + name + "\n";
    }
    out += form.inlineClose;
    return out;
}

}  // namespace

std::string inlinePageFiles(const std::string& html,
                            const std::function<std::optional<std::string>(const std::string&)>& read) {
    std::string out;
    out.reserve(html.size());
    std::size_t from = 0;
    while (from < html.size()) {
        std::size_t next = html.find('<', from);
        if (next == std::string::npos) break;
        out.append(html, from, next - from);
        bool done = false;
        for (const Form& form : forms) {
            if (html.compare(next, std::char_traits<char>::length(form.open), form.open) != 0) continue;
            std::size_t after = 0;
            if (auto element = inlined(html, next, form, read, after)) {
                out += *element;
                from = after;
                done = true;
            }
            break;
        }
        if (!done) {
            out += '<';
            from = next + 1;
        }
    }
    if (from < html.size()) out.append(html, from, std::string::npos);
    return out;
}
