// The decisions on what the page may navigate to: "EXEC:" links run script code and never
// navigate, web links (http, https) open in the user's browser while the page stays, and the
// rules that keep the page from fetching anything on the web or outside the game folder.
// Also the page's address and the text decoding of code links.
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

// The content rules the view applies to every request the page makes: nothing from the web
// (http, https, web sockets) and no file outside `folderUrl` (a "file:" URL of a folder,
// ending with "/"; empty: no file at all). Inside the folder: no address that encodes an
// ASCII character other than the space (an encoded separator or dot would lead out of the
// folder once the view decodes it), nothing at or below one of `linksOut` (the folder's
// symbolic links that lead out of it, '/' separated paths relative to the folder), and none
// of the files `blockedUrls` ("file:" URLs of pictures too large to decode). In WebKit's
// content-blocker JSON form.
std::string contentRules(const std::string& folderUrl, const std::vector<std::string>& linksOut = {},
                         const std::vector<std::string>& blockedUrls = {});

// The file URL of a player path (absolute, or relative to the current folder); empty after
// the message "Не удалось преобразовать в URL путь вида: [path]".
std::string pathToUrl(const std::string& path);
// The address of the page: the game folder's own page when it exists, else the pack's page.
std::string pageUrl();
// The address of the page inside the asset pack.
std::string packPageUrl();
