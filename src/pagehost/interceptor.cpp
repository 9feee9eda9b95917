// Link and request decisions. Everything here runs on the UI thread, where the view asks.
#include "interceptor.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "application.h"
#include "bridge/protocol/pagevalue.h"
#include "shell/config.h"
#include "shell/startup.h"
#include "shell/utils.h"

namespace {

constexpr std::string_view codePrefix = "EXEC:";
constexpr std::string_view assetPrefix = "asset://webui/";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces every `from` by `to`, scanning once from left to right.
std::string replaceEach(std::string text, std::string_view from, std::string_view to) {
    std::string::size_type at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// The text as a literal inside a content-rule regular expression.
std::string regexLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

bool VnInterceptor::filterNavigation(const std::string& url) {
    if (toUpperAscii(url.substr(0, codePrefix.size())) == codePrefix) {
        // A "%00" would end the engine's texts there, and with them all that follows.
        std::string code = engineTextFromPage(
            htmlUnescape(percentDecode(std::string_view(url).substr(codePrefix.size()))));
        if (app_ && app_->listener()) app_->listener()->executeCode(code);
        return true;
    }
    return interceptRequest(url);
}

bool VnInterceptor::interceptRequest(const std::string& url) {
    if (!isBrowserAddress(url)) return false;
    if (app_) app_->openExternalUrl(url);
    return true;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string htmlUnescape(std::string_view text) {
    std::string out(text);
    if (out.empty()) return out;
    out = replaceEach(std::move(out), "&quot;", "\"");
    out = replaceEach(std::move(out), "&#39;", "'");
    out = replaceEach(std::move(out), "&lt;", "<");
    out = replaceEach(std::move(out), "&gt;", ">");
    out = replaceEach(std::move(out), "&amp;", "&");
    return out;
}

bool isBrowserAddress(std::string_view url) {
    return url.starts_with("http:") || url.starts_with("https:");
}

namespace {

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

std::string pathToUrl(const std::string& path) {
    std::string native = nativePath(path);
    gchar* absolute = g_canonicalize_filename(native.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri || native.empty()) {
        g_free(uri);
        showError("Не удалось преобразовать в URL путь вида: [" + path + "]");
        return {};
    }
    std::string url(uri);
    g_free(uri);
    return url;
}

std::string packPageUrl() {
    return std::string(assetPrefix) + toSlashes(joinPath(contentFolderName, pageFileName));
}

namespace {

// A page the view can load: a regular file with something in it that this process may read.
// Nothing else is ever opened as the page: the web view would block on a named pipe, and
// an empty or unreadable file would leave the window blank.
bool isUsablePage(const std::string& path) {
    const std::string native = nativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    ::close(fd);
    return regular;
}

}  // namespace

std::string pageUrl() {
    std::string page = getString(pagePath);
    // A game folder without a usable page of its own plays on the pack's page.
    if (page.empty() || !isUsablePage(page)) return packPageUrl();
    return pathToUrl(page);
}
