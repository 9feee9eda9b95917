// Link and request decisions. Everything here runs on the UI thread, where the view asks.
#include "interceptor.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "application.h"
#include "shell/config.h"
#include "shell/i18n.h"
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

std::string pathToUrl(const std::string& path) {
    std::string native = nativePath(path);
    gchar* absolute = g_canonicalize_filename(native.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri || native.empty()) {
        g_free(uri);
        showError(velnor::tr("Не удалось преобразовать в URL путь вида: [") + path + "]");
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
