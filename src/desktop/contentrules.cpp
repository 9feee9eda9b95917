// The content rules in WebKit's content-blocker form. Built once per game, on the UI thread.
#include "contentrules.h"

#include <string_view>

#include "bridge/protocol/pagevalue.h"

namespace {

// The text as a literal inside a content-rule regular expression.
std::string regexLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// A pattern for the address of `relative` (a '/' separated path inside the folder) as the
// view may spell it once encoded ASCII is refused (see contentRules): letters, digits and the
// characters a path may hold raw stand for themselves, everything else (a space, any byte
// of a multi-byte character) is matched in its encoded form, either letter case.
std::string addressPattern(std::string_view relative) {
    std::string out;
    for (const char c : relative) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("/!$&'()*+,;=:@-._~").find(c) != std::string_view::npos) {
            out += regexLiteral(std::string_view(&c, 1));
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

}  // namespace

std::string contentRules(const std::string& folderUrl, const std::vector<std::string>& linksOut,
                         const std::vector<std::string>& blockedUrls) {
    // Every kind of load but new windows: window.open must still reach the interceptor,
    // which hands the address to the browser.
    const PageValue kinds = {"document", "image", "style-sheet", "script", "font", "raw",
                             "svg-document", "media", "ping", "fetch", "websocket", "other"};
    const auto rule = [](PageValue trigger, const char* action) {
        return PageValue{{"trigger", std::move(trigger)}, {"action", {{"type", action}}}};
    };
    PageValue rules = PageValue::array({
        rule({{"url-filter", "^https?:"}, {"resource-type", kinds}}, "block"),
        rule({{"url-filter", "^wss?:"}}, "block"),
        rule({{"url-filter", "^file:"}, {"resource-type", kinds}}, "block"),
    });
    if (folderUrl.empty()) return rules.dump();
    // The folder's own files. Another folder whose name differs only in letter case is
    // another folder.
    const std::string folder = "^" + regexLiteral(folderUrl);
    rules.push_back(rule({{"url-filter", folder}, {"url-filter-is-case-sensitive", true}}, "ignore-previous-rules"));
    // The rules below hold inside the folder as well. The view decodes a file address only
    // when it opens the file, after these rules looked at it, so "sub%2F..%2F..%2Fx" would
    // climb out of the folder and "l%69nk" would slip past a rule for "link". An address
    // may therefore encode only spaces and the bytes of non-ASCII characters.
    rules.push_back(rule({{"url-filter", folder + ".*%[013-7][0-9a-f]"}}, "block"));
    rules.push_back(rule({{"url-filter", folder + ".*%2[1-9a-f]"}}, "block"));
    // Symbolic links that lead out of the folder, and everything below them.
    for (const std::string& link : linksOut)
        for (const char* end : {"$", "/", "\\?"})
            rules.push_back(rule({{"url-filter", folder + addressPattern(link) + end}}, "block"));
    // Pictures too large to decode: the file itself, or with a query or fragment after it.
    for (const std::string& url : blockedUrls) {
        rules.push_back(rule({{"url-filter", "^" + regexLiteral(url) + "$"}}, "block"));
        rules.push_back(rule({{"url-filter", "^" + regexLiteral(url) + "[?#]"}}, "block"));
    }
    return rules.dump();
}

