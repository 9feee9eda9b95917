// The pack's page in one piece: its own scripts and style sheets, named beside it, are put
// into the page's text, so that the web process reads the page in one request instead of one
// for the page and one for each of its files. The page behaves as before: a script keeps its
// name in error reports ("sourceURL"), a style sheet lies in the page's own folder, so its
// relative addresses mean the same. Only the plain forms are taken: `<script src="NAME">
// </script>` and `<link rel="stylesheet" href="NAME">` with NAME a file name without a folder
// (no "/", no ":", no "?" or "#"); a file that cannot be read, or whose text would end the
// element early ("</script" or "</style" in any case), stays where it is.
#pragma once

#include <functional>
#include <optional>
#include <string>

// `read(name)`: the text of the file NAME beside the page, or nothing.
std::string inlinePageFiles(const std::string& html,
                            const std::function<std::optional<std::string>(const std::string&)>& read);
