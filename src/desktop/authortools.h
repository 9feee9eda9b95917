// What author's mode (shell/authormode.h) adds to the web view: errors of the page's scripts
// shown in a bar above the page (and on standard error) instead of being lost, and a way for
// the page to put a text on the clipboard through the player (GtkClipboard), since the
// page's own clipboard interface may be refused on the player's schemes. A script injected
// into every page at its start reports uncaught errors and rejected promises; it also gives
// the page `window.velnorAuthor.copy(text)`, the sign for the page that author's mode is on.
// UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

class AuthorTools {
public:
    // The longest text the page may put on the clipboard, and the longest error message kept.
    static constexpr size_t mostCopiedBytes = 64 * 1024;
    static constexpr size_t mostErrorBytes = 2000;

    AuthorTools(WebKitUserContentManager* content, GtkBox* barArea);
    ~AuthorTools();
    AuthorTools(const AuthorTools&) = delete;
    AuthorTools& operator=(const AuthorTools&) = delete;

private:
    static void onPageError(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onCopy(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

    void showError(const std::string& message);

    WebKitUserContentManager* content_;
    GtkBox* barArea_;
    GtkWidget* bar_ = nullptr;
    GtkWidget* label_ = nullptr;
    int errors_ = 0;  // since the bar was last closed
};
