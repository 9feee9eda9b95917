// One top-level GTK window filled by one WebKit web view, with an area for bars above it. The view owns both; it shows the
// configured caption, size, size limits and full-screen mode, replaces the caption by the
// page's title, carries the page object, serves named data sources under "asset://NAME/",
// applies the content rules to every request and asks the interceptor about navigations.
// A web link opens in the browser only when the user's own click on that link, or a key
// press, started it: at most one opening per press, none for a script, a frame's load or a
// new window. Page calls pass a PageCallQueue, so that a fast game cannot pile them up.
// Everything here runs on the UI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "bridge/protocol/page.h"
#include "pagehost/application.h"
#include "pagehost/pagecalls.h"

class AssetSource;
class AuthorTools;
class GameFileWatch;
class VnInterceptor;

class ViewGtk : public View, public PageView {
public:
    // `onClose`: the user asked to close the window (it stays until the view is destroyed).
    ViewGtk(int width, int height, std::function<void()> onClose);
    ~ViewGtk() override;
    ViewGtk(const ViewGtk&) = delete;
    ViewGtk& operator=(const ViewGtk&) = delete;

    void toggleFullscreen() override;
    bool callPageFunction(const std::string& name, const PageValue& argument) override;

    void setInterceptor(VnInterceptor* interceptor) override { interceptor_ = interceptor; }
    void bindPageObject(const std::vector<std::string>& methods, PageCallHandler onCall) override;
    // Returns when the rules are in force; false when WebKit refused them.
    bool applyContentRules(const std::string& rulesJson) override;
    void addDataSource(const std::string& name, const AssetSource* source) override;
    void loadUrl(const std::string& url) override;
    // `lost` also after the web process went over its memory limit.
    void setPageWatch(std::function<void()> lost, std::function<void()> loaded) override;
    bool isTextInputFocused() const override { return textInputFocused_; }
    void watchGameFile(const std::string& path, std::function<bool()> restart, std::function<bool()> keepPlace) override;

    // The page shown at `percent` of its size (the whole page, pictures included).
    void setZoomPercent(int percent);
    // Ctrl+= (or Ctrl++), Ctrl+- and Ctrl+0 anywhere in the window, and Ctrl with the wheel
    // over the page, ask `onStep` for a step up (1), down (-1) or back to normal (0); they do
    // not reach the page.
    void setZoomKeys(std::function<void(int direction)> onStep);
    // Whether the user pressed a key or a mouse button on the view within the last second and
    // that press has not been used for a request yet; uses it up. A page's own script cannot
    // make such a press.
    bool takeUserRequest();
    void setDropHandler(std::function<void(const std::vector<std::string>& paths)> onDrop) override {
        onDrop_ = std::move(onDrop);
    }
    void requestClose() override;
    std::string placement() const override;

    GtkWindow* window() const { return GTK_WINDOW(window_); }
    // The player's own page (the asset pack's) is shown, not a game's.
    bool showsPackPage() const;
    WebKitWebView* webView() const { return webView_; }

private:
    static void serveAsset(WebKitURISchemeRequest* request, gpointer);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onTitleChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void onPageCall(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void onFocusReport(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean onUserInput(GtkWidget*, GdkEvent* event, gpointer self);
    static void onMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self);
    static void onScriptDone(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean onZoomKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onZoomScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static void onDropReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                               gpointer self);
    // The window, not the web view, takes drops: of files and folders, and of text only
    // to say why it opens nothing.
    void acceptDrops();
    static gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void onEscapeAnswer(GObject* source, GAsyncResult* result, gpointer self);

    void sendPageCall(const std::string& name, const PageValue& argument);
    // Grouped content for the page: on the pack's page a main text that only grew since the
    // last one sent travels as "mainAdded", the part added to it.
    PageValue withAddedMain(const PageValue& content);
    // Whether a navigation to the web address `uri` may open the browser, using up the
    // press that allowed it.
    bool takeBrowserPermission(WebKitNavigationAction* action, const std::string& uri);

    void applySizeLimits();
    void enterFullscreen();
    void leaveFullscreen();
    void showFullscreenHint();

    GtkWidget* window_ = nullptr;
    GtkBox* barArea_ = nullptr;  // above the web view
    WebKitWebView* webView_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::function<void()> onClose_;
    std::function<void(int direction)> onZoomStep_;
    // Smooth scrolling with Ctrl held, not yet a whole step.
    double zoomScroll_ = 0;
    std::function<void()> onPageLost_;
    std::function<void()> onPageLoaded_;
    std::function<void(const std::vector<std::string>&)> onDrop_;
    guint dropIdle_ = 0;
    std::vector<std::string> dropped_;
    VnInterceptor* interceptor_ = nullptr;
    PageCallHandler onPageCall_;  // set by bindPageObject
    std::map<std::string, const AssetSource*> sources_;
    bool textInputFocused_ = false;
    bool resizeable_ = true;
    // The normal window's placement, kept while the window is in full-screen mode.
    struct Placement {
        bool known = false;
        int x = 0, y = 0, width = 0, height = 0;
    } savedPlacement_;
    bool restorePending_ = false;
    guint escapeTimer_ = 0;  // a pending question to the page about an Esc in full-screen mode
    // The last press of a mouse button or key on the view that has not opened the browser
    // yet (monotonic microseconds; 0: none), and the link under the pointer at that press.
    gint64 pressTime_ = 0;
    // The last press of any key or mouse button on the view not yet used for a request.
    gint64 requestPressUs_ = 0;
    bool pressWasKey_ = false;
    std::string linkUnderPointer_;
    std::string pressedLink_;
    GCancellable* cancel_ = nullptr;
    // When the last page call went out, and the ends of calls held back until a frame after
    // it (see onScriptDone).
    gint64 lastSendUs_ = 0;
    guint pacingTimer_ = 0;
    int pacedDone_ = 0;
    // The main text the pack's page was last sent, whole or by its added part.
    std::string mainSent_;
    std::unique_ptr<AuthorTools> author_;     // author's mode only
    std::unique_ptr<GameFileWatch> gameWatch_;
    PageCallQueue calls_{[this](const std::string& name, const PageValue& argument) {
        sendPageCall(name, argument);
    }};
};
