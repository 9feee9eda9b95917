// The rules that keep the page from fetching anything on the web or outside the game folder,
// as the desktop's web view (WebKitGTK) applies them to every request of the page.
#pragma once

#include <string>
#include <vector>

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
