// The decisions on what the page may navigate to: "EXEC:" links run script code and never
// navigate, web links (http, https) open in the user's browser while the page stays. Also
// the page's address and the text decoding of code links. The rules for what the page may
// fetch are the desktop's (desktop/contentrules.h), in its web view's form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Application;

class VnInterceptor {
public:
    // Set before the interceptor is given to the view; the application outlives it.
    void setApplication(Application* app) { app_ = app; }

    // A navigation of the page (link click, window.open, change of location) to `url`.
    // True blocks it: code links (run through the listener's executeCode) and web links
    // (handed to the user's browser). Anything else goes on.
    bool filterNavigation(const std::string& url);

private:
    // A web link: opens it in the browser and answers true (the request is cancelled).
    bool interceptRequest(const std::string& url);

    Application* app_ = nullptr;
};

// "%" followed by two hexadecimal digits becomes that byte; every other byte, a "%" without
// two hexadecimal digits after it included, stays as it is. "+" stays "+".
std::string percentDecode(std::string_view text);
// &quot; &#39; &lt; &gt; and, last, &amp; replaced, each pass scanning left to right once.
std::string htmlUnescape(std::string_view text);
// True when the address's scheme is exactly "http" or "https".
bool isBrowserAddress(std::string_view url);

// The file URL of a player path (absolute, or relative to the current folder); empty after
// the message "Не удалось преобразовать в URL путь вида: [path]".
std::string pathToUrl(const std::string& path);
// The address of the page: the game folder's own page when it exists, else the pack's page.
std::string pageUrl();
// The address of the page inside the asset pack.
std::string packPageUrl();
