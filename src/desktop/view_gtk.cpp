// The window and its web view on GTK 3 and WebKitGTK 4.1.
#include "view_gtk.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <utility>

#include "pagehost/assetpack.h"
#include "pagehost/interceptor.h"
#include "pagehost/pageobject.h"
#include "authortools.h"
#include "gamewatch.h"
#include "shell/authormode.h"
#include "shell/config.h"
#include "windowplace.h"
#include "shell/starttrace.h"
#include "webtuning.h"

namespace {

constexpr const char* viewKey = "velnor-view";
constexpr const char* assetScheme = "asset";
constexpr const char* rulesIdentifier = "velnor-page-rules";

// Names of the script message handlers the page object posts to.
constexpr const char* pageCallHandler = "velnorCall";
constexpr const char* pageFocusHandler = "velnorFocus";

// The page object's way to post to the script message handler `name`: taken when the
// object is made, so that a page that replaces window.webkit afterwards keeps it working.
std::string messageHandlerPost(const char* name) {
    return "(function (handler) { return function (message) { handler.postMessage(message); }; })"
           "(window.webkit.messageHandlers[" + pageValueJson(PageValue(std::string(name))) + "])";
}

// The "asset" scheme and its handler are registered once per process, on the default web
// context; the handler serves what the view asking has among its data sources.
void registerAssetScheme(WebKitURISchemeRequestCallback serve) {
    static bool registered = false;
    if (registered) return;
    registered = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, assetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, assetScheme);
    webkit_web_context_register_uri_scheme(context, assetScheme, serve, nullptr, nullptr);
}

std::string javascriptText(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

void removeFolder(const gchar* folder) {
    if (GDir* dir = g_dir_open(folder, 0, nullptr)) {
        while (const gchar* name = g_dir_read_name(dir)) {
            gchar* path = g_build_filename(folder, name, nullptr);
            g_remove(path);
            g_free(path);
        }
        g_dir_close(dir);
    }
    g_rmdir(folder);
}

// Menu entries that would navigate, open windows or download: the page is the whole user
// interface and must stay where it is.
bool isNavigationItem(WebKitContextMenuAction action) {
    static constexpr std::array actions = {
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    };
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

}  // namespace

ViewGtk::ViewGtk(int width, int height, std::function<void()> onClose) : onClose_(std::move(onClose)) {
    registerAssetScheme(serveAsset);
    cancel_ = g_cancellable_new();
    content_ = webkit_user_content_manager_new();
    webView_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content_));
    g_object_set_data(G_OBJECT(webView_), viewKey, this);
    markStart("web-view-made");
    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    // window.open reaches the navigation decision even without a click behind it.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    tuneWebSettings(settings);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(window(), getString(windowTitle).c_str());
    // The bar area above the web view holds the player's bars (a changed game file, errors
    // of the page's scripts); it is empty, and takes no room, while none is shown.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    barArea_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(barArea_), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(webView_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    if (authorMode()) author_ = std::make_unique<AuthorTools>(content_, barArea_);
    resizeable_ = getBool(resizeable);
    // GTK sizes the window's content: the web view is width x height when the window opens.
    if (resizeable_) {
        gtk_window_set_default_size(window(), width, height);
        applySizeLimits();
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(webView_), width, height);
        gtk_window_set_resizable(window(), FALSE);
    }

    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        auto* view = static_cast<ViewGtk*>(self);
        if (view->onClose_) view->onClose_();
        return TRUE;
    }), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onWindowKey), this);
    // The first frame, before the page has drawn, in the page's own background colour.
    GdkRGBA background{0xE5 / 255.0, 0xE5 / 255.0, 0xE5 / 255.0, 1.0};
    webkit_web_view_set_background_color(webView_, &background);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView_, "notify::title", G_CALLBACK(onTitleChanged), this);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(webView_, "context-menu", G_CALLBACK(onContextMenu), this);
    // window.open: a code link runs; no window is ever made and no browser opens.
    g_signal_connect(webView_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action,
                                                        gpointer self) -> GtkWidget* {
        auto* view = static_cast<ViewGtk*>(self);
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (view->interceptor_ && uri && !isBrowserAddress(uri)) view->interceptor_->filterNavigation(uri);
        return nullptr;
    }), this);
    // The user's own presses, which alone may open the browser.
    g_signal_connect(webView_, "button-press-event", G_CALLBACK(onUserInput), this);
    g_signal_connect(webView_, "key-press-event", G_CALLBACK(onUserInput), this);
    g_signal_connect(webView_, "mouse-target-changed", G_CALLBACK(onMouseTarget), this);
    // A page that cannot be loaded leaves the view empty, without an error page.
    g_signal_connect(webView_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) -> gboolean {
        return TRUE;
    }), this);

    acceptDrops();
    // A window that replaces the player's window of the game before opens in its place.
    if (const std::optional<WindowPlacement> place = startPlacement()) {
        if (resizeable_) gtk_window_set_default_size(window(), place->width, place->height);
        gtk_window_move(window(), place->x, place->y);
    }
    if (getBool(isFullscreen)) enterFullscreen();
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

ViewGtk::~ViewGtk() {
    gameWatch_.reset();
    author_.reset();
    // Calls still in the page end without reaching this view.
    if (pacingTimer_ != 0) g_source_remove(pacingTimer_);
    if (dropIdle_ != 0) g_source_remove(dropIdle_);
    if (escapeTimer_ != 0) g_source_remove(escapeTimer_);
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_set_data(G_OBJECT(webView_), viewKey, nullptr);
    if (onPageCall_) {
        webkit_user_content_manager_unregister_script_message_handler(content_, pageCallHandler);
        webkit_user_content_manager_unregister_script_message_handler(content_, pageFocusHandler);
    }
    gtk_widget_destroy(window_);
    g_object_unref(content_);
}

void ViewGtk::setZoomPercent(int percent) { webkit_web_view_set_zoom_level(webView_, percent / 100.0); }

void ViewGtk::setZoomKeys(std::function<void(int direction)> onStep) {
    const bool first = !onZoomStep_;
    onZoomStep_ = std::move(onStep);
    if (!first) return;
    // The window sees a key before the web view that has the focus.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onZoomKey), this);
    g_signal_connect(webView_, "scroll-event", G_CALLBACK(onZoomScroll), this);
}

gboolean ViewGtk::onZoomKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    const guint mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    if (mods != GDK_CONTROL_MASK || !view->onZoomStep_) return FALSE;
    int direction;
    switch (event->keyval) {
        case GDK_KEY_equal: case GDK_KEY_plus: case GDK_KEY_KP_Add: direction = 1; break;
        case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract: direction = -1; break;
        case GDK_KEY_0: case GDK_KEY_KP_0: case GDK_KEY_KP_Insert: direction = 0; break;
        default: return FALSE;
    }
    view->onZoomStep_(direction);
    return TRUE;
}

gboolean ViewGtk::onZoomScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    if ((event->state & GDK_CONTROL_MASK) == 0 || !view->onZoomStep_) return FALSE;
    int direction = 0;
    if (event->direction == GDK_SCROLL_UP) direction = 1;
    if (event->direction == GDK_SCROLL_DOWN) direction = -1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
        // A touchpad's small deltas add up to one step per wheel notch's worth.
        view->zoomScroll_ -= event->delta_y;
        if (view->zoomScroll_ >= 1) direction = 1;
        if (view->zoomScroll_ <= -1) direction = -1;
        if (direction != 0) view->zoomScroll_ = 0;
    }
    if (direction != 0) view->onZoomStep_(direction);
    return TRUE;
}

bool ViewGtk::takeUserRequest() {
    constexpr gint64 pressValidUs = 1'000'000;
    const gint64 press = std::exchange(requestPressUs_, 0);
    return press != 0 && g_get_monotonic_time() - press <= pressValidUs;
}

void ViewGtk::watchGameFile(const std::string& path, std::function<bool()> restart, std::function<bool()> keepPlace) {
    gameWatch_ = std::make_unique<GameFileWatch>(path, barArea_, GTK_WIDGET(webView_),
                                                 GameFileWatch::Actions{std::move(restart), std::move(keepPlace)});
}

void ViewGtk::acceptDrops() {
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, 0},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1},
        {const_cast<gchar*>("text/plain"), 0, 1},
    };
    // WebKit would take a dropped file for a page to navigate to.
    gtk_drag_dest_unset(GTK_WIDGET(webView_));
    gtk_drag_dest_set(window_, GTK_DEST_DEFAULT_ALL, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
    g_signal_connect(window_, "drag-data-received", G_CALLBACK(onDropReceived), this);
}

void ViewGtk::onDropReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint info, guint,
                             gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    std::vector<std::string> paths;
    gchar** uris = info == 0 ? gtk_selection_data_get_uris(data) : nullptr;
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        paths.emplace_back(path ? path : "");
        g_free(path);
    }
    g_strfreev(uris);
    if (paths.empty()) paths.emplace_back();  // text, or a list of nothing: not a file
    // What a drop opens may ask a question first; the drop itself ends now.
    view->dropped_ = std::move(paths);
    if (view->dropIdle_ == 0) {
        view->dropIdle_ = g_idle_add(+[](gpointer self) -> gboolean {
            auto* view = static_cast<ViewGtk*>(self);
            view->dropIdle_ = 0;
            std::vector<std::string> paths = std::move(view->dropped_);
            if (view->onDrop_) view->onDrop_(paths);
            return G_SOURCE_REMOVE;
        }, view);
    }
}

void ViewGtk::requestClose() { gtk_window_close(window()); }

bool ViewGtk::showsPackPage() const {
    const gchar* uri = webkit_web_view_get_uri(webView_);
    return uri && packPageUrl() == uri;
}

std::string ViewGtk::placement() const {
    if (!gtk_widget_get_mapped(window_)) return {};
    Placement p = savedPlacement_;
    if (!getBool(isFullscreen) || !p.known) {
        gtk_window_get_position(window(), &p.x, &p.y);
        gtk_window_get_size(window(), &p.width, &p.height);
    }
    return placementText({p.x, p.y, p.width, p.height});
}

void ViewGtk::applySizeLimits() {
    const WindowSizes sizes = windowSizes();
    const int minW = sizes.minWidth, minH = sizes.minHeight;
    const int maxW = sizes.maxWidth, maxH = sizes.maxHeight;
    GdkGeometry geometry{};
    int hints = 0;
    if (minW != 0 || minH != 0) {
        // -1: no limit of its own on that side (the web view's own minimum).
        geometry.min_width = minW != 0 ? minW : -1;
        geometry.min_height = minH != 0 ? minH : -1;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (maxW != 0 || maxH != 0) {
        geometry.max_width = maxW != 0 ? maxW : G_MAXSHORT;
        geometry.max_height = maxH != 0 ? maxH : G_MAXSHORT;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(window(), nullptr, &geometry, GdkWindowHints(hints));
}

void ViewGtk::toggleFullscreen() {
    if (getBool(isFullscreen))
        leaveFullscreen();
    else if (getBool(fullscreenAvailable))
        enterFullscreen();
}

void ViewGtk::enterFullscreen() {
    savedPlacement_.known = gtk_widget_get_mapped(window_);
    if (savedPlacement_.known) {
        gtk_window_get_position(window(), &savedPlacement_.x, &savedPlacement_.y);
        gtk_window_get_size(window(), &savedPlacement_.width, &savedPlacement_.height);
    }
    restorePending_ = false;
    // A window of fixed size may not be made full-screen by the window manager.
    if (!resizeable_) gtk_window_set_resizable(window(), TRUE);
    gtk_window_fullscreen(window());
    setBool(isFullscreen, true);
    if (savedPlacement_.known) showFullscreenHint();
}

// Esc in full-screen mode leaves it, unless the page used the key (a dialog, the line, the
// interrupt): the key goes to the page first, and a moment later the page is asked.
gboolean ViewGtk::onWindowKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    constexpr guint modifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK;
    if (event->keyval != GDK_KEY_Escape || (event->state & modifiers) || !getBool(isFullscreen)) return FALSE;
    if (view->escapeTimer_ != 0) return FALSE;
    view->escapeTimer_ = g_timeout_add(120, +[](gpointer data) -> gboolean {
        auto* asking = static_cast<ViewGtk*>(data);
        asking->escapeTimer_ = 0;
        static constexpr const char* question =
            "return !!(window.VelnorPage && typeof window.VelnorPage.escapeLeavesFullscreen === 'function' &&"
            " window.VelnorPage.escapeLeavesFullscreen());";
        webkit_web_view_call_async_javascript_function(asking->webView_, question, -1, nullptr, nullptr, nullptr,
                                                       asking->cancel_, onEscapeAnswer, asking);
        return G_SOURCE_REMOVE;
    }, view);
    return FALSE;
}

void ViewGtk::onEscapeAnswer(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    const bool leave = value && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (cancelled) return;
    if (leave && getBool(isFullscreen)) static_cast<ViewGtk*>(self)->leaveFullscreen();
}

// The page says once how to leave full-screen mode (a page without the hint is left alone).
void ViewGtk::showFullscreenHint() {
    static constexpr const char* hint =
        "if (window.VelnorPage && typeof window.VelnorPage.fullscreenHint === 'function')"
        " window.VelnorPage.fullscreenHint();";
    webkit_web_view_call_async_javascript_function(webView_, hint, -1, nullptr, nullptr, nullptr, cancel_, nullptr,
                                                   nullptr);
}

void ViewGtk::leaveFullscreen() {
    restorePending_ = true;
    gtk_window_unfullscreen(window());
    setBool(isFullscreen, false);
}

gboolean ViewGtk::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    bool left = (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
                !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
    if (left && view->restorePending_) {
        view->restorePending_ = false;
        if (!view->resizeable_) gtk_window_set_resizable(view->window(), FALSE);
        if (view->savedPlacement_.known) {
            const Placement& p = view->savedPlacement_;
            if (view->resizeable_) gtk_window_resize(view->window(), p.width, p.height);
            gtk_window_move(view->window(), p.x, p.y);
        }
    }
    return FALSE;
}

bool ViewGtk::callPageFunction(const std::string& name, const PageValue& argument) {
    if (!webView_) return false;
    calls_.call(name, argument);
    return true;
}

void ViewGtk::sendPageCall(const std::string& name, const PageValue& argument) {
    // The argument travels as a value, not inside the script's text: WebKit keeps the texts
    // of the scripts it ran for a while, and a game's whole description in each of them
    // would fill the web process's memory.
    static constexpr const char* body =
        "var f = window[name]; if (typeof f === 'function') f.call(window, JSON.parse(argument));";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    const std::string json = pageValueJson(name == "zltSetGroupedContent" ? withAddedMain(argument) : argument);
    g_variant_dict_insert_value(&arguments, "argument", g_variant_new_string(json.c_str()));
    if (name == "zltSetGroupedContent") markStart("first-content-sent");
    lastSendUs_ = g_get_monotonic_time();
    // The call reads the arguments but does not take them over: the player keeps its own
    // reference and lets it go after the call (else each call's text stayed in memory).
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(webView_, body, -1, values, nullptr, nullptr, cancel_,
                                                   onScriptDone, this);
    g_variant_unref(values);
}

PageValue ViewGtk::withAddedMain(const PageValue& content) {
    const auto main = content.find("main");
    if (main == content.end() || !main->is_string()) return content;
    const std::string& text = main->get_ref<const std::string&>();
    // Only the pack's page knows "mainAdded"; a game's own page gets every text whole.
    const gchar* uri = webkit_web_view_get_uri(webView_);
    const bool packPage = uri && packPageUrl() == uri;
    const bool grew = packPage && !mainSent_.empty() && text.size() > mainSent_.size() && text.starts_with(mainSent_);
    if (!grew) {
        mainSent_ = packPage ? text : std::string();
        return content;
    }
    PageValue sent = PageValue::object();
    for (auto part = content.begin(); part != content.end(); ++part) {
        if (part.key() == "main")
            sent["mainAdded"] = text.substr(mainSent_.size());
        else
            sent[part.key()] = *part;
    }
    mainSent_ = text;
    return sent;
}

void ViewGtk::onScriptDone(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool failed = value == nullptr;
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    // A cancelled call belongs to a view that is gone.
    if (cancelled) return;
    auto* view = static_cast<ViewGtk*>(self);
    // A call that failed may not have reached the page: the next main text goes whole.
    if (failed) view->mainSent_.clear();
    // The page draws at most once a frame: what waits is sent no sooner than a frame after
    // the last call went out, however fast the page answered.
    constexpr gint64 frameUs = 16'000;
    const gint64 early = view->lastSendUs_ + frameUs - g_get_monotonic_time();
    if (view->pacingTimer_ == 0 && early <= 0) {
        view->calls_.callDone();
        return;
    }
    ++view->pacedDone_;
    if (view->pacingTimer_ != 0) return;
    view->pacingTimer_ = g_timeout_add(static_cast<guint>(early / 1000 + 1), +[](gpointer data) -> gboolean {
        auto* paced = static_cast<ViewGtk*>(data);
        paced->pacingTimer_ = 0;
        for (int done = std::exchange(paced->pacedDone_, 0); done > 0; --done) paced->calls_.callDone();
        return G_SOURCE_REMOVE;
    }, view);
}

gboolean ViewGtk::onUserInput(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) view->requestPressUs_ = g_get_monotonic_time();
    if (event->type == GDK_BUTTON_PRESS) {
        view->pressTime_ = g_get_monotonic_time();
        view->pressWasKey_ = false;
        view->pressedLink_ = view->linkUnderPointer_;
    } else if (event->type == GDK_KEY_PRESS) {
        // Enter is the key that follows a focused link.
        const guint key = event->key.keyval;
        if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
            view->pressTime_ = g_get_monotonic_time();
            view->pressWasKey_ = true;
            view->pressedLink_.clear();
        }
    }
    return FALSE;
}

void ViewGtk::onMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
    const gchar* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    static_cast<ViewGtk*>(self)->linkUnderPointer_ = link ? link : "";
}

bool ViewGtk::takeBrowserPermission(WebKitNavigationAction* action, const std::string& uri) {
    // A press allows one opening, for a short while: the link's navigation follows at once.
    constexpr gint64 pressValidUs = 1'000'000;
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    if (pressTime_ == 0 || g_get_monotonic_time() - pressTime_ > pressValidUs) return false;
    // A click must have been on that very link, not somewhere that makes a script follow one.
    if (!pressWasKey_ && uri != pressedLink_ && uri != linkUnderPointer_) return false;
    pressTime_ = 0;
    return true;
}

void ViewGtk::bindPageObject(const std::vector<std::string>& methods, PageCallHandler onCall) {
    onPageCall_ = std::move(onCall);
    std::string source = pageObjectScript(methods, {messageHandlerPost(pageCallHandler),
                                                    messageHandlerPost(pageFocusHandler)});
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, (std::string("script-message-received::") + pageCallHandler).c_str(),
                     G_CALLBACK(onPageCall), this);
    g_signal_connect(content_, (std::string("script-message-received::") + pageFocusHandler).c_str(),
                     G_CALLBACK(onFocusReport), this);
    webkit_user_content_manager_register_script_message_handler(content_, pageCallHandler);
    webkit_user_content_manager_register_script_message_handler(content_, pageFocusHandler);
}

void ViewGtk::onPageCall(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    std::string method;
    PageValue arguments;
    if (view->onPageCall_ && decodePageCall(javascriptText(result), method, arguments))
        view->onPageCall_(method, arguments);
}

void ViewGtk::onFocusReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    static_cast<ViewGtk*>(self)->textInputFocused_ = jsc_value_to_boolean(value);
}

void ViewGtk::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    if (event == WEBKIT_LOAD_STARTED) markStart("page-started");
    if (event == WEBKIT_LOAD_COMMITTED) {
        markStart("page-committed");
        view->textInputFocused_ = false;
        // A new page: the calls in the old one are gone with it, and so is its text.
        view->mainSent_.clear();
        view->calls_.reset();
    }
    if (event == WEBKIT_LOAD_FINISHED) markStart("page-loaded");
    if (event == WEBKIT_LOAD_FINISHED && view->onPageLoaded_) view->onPageLoaded_();
}

void ViewGtk::setPageWatch(std::function<void()> lost, std::function<void()> loaded) {
    onPageLost_ = std::move(lost);
    onPageLoaded_ = std::move(loaded);
}

// A crash or the memory limit; an end the player asked for itself is not a loss.
void ViewGtk::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    view->textInputFocused_ = false;
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && view->onPageLost_) view->onPageLost_();
}

bool ViewGtk::applyContentRules(const std::string& rulesJson) {
    gchar* folder = g_dir_make_tmp("velnor-rules-XXXXXX", nullptr);
    if (!folder) return false;
    struct Wait {
        GMainLoop* loop;
        WebKitUserContentFilter* filter = nullptr;
    } wait{g_main_loop_new(nullptr, FALSE)};
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
    GBytes* source = g_bytes_new(rulesJson.data(), rulesJson.size());
    webkit_user_content_filter_store_save(
        store, rulesIdentifier, source, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            w->filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, nullptr);
            g_main_loop_quit(w->loop);
        },
        &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    g_bytes_unref(source);
    g_object_unref(store);
    removeFolder(folder);
    g_free(folder);
    if (!wait.filter) return false;
    webkit_user_content_manager_add_filter(content_, wait.filter);
    webkit_user_content_filter_unref(wait.filter);
    return true;
}

void ViewGtk::addDataSource(const std::string& name, const AssetSource* source) { sources_[name] = source; }

void ViewGtk::serveAsset(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    auto* view = webView ? static_cast<ViewGtk*>(g_object_get_data(G_OBJECT(webView), viewKey)) : nullptr;
    std::optional<Asset> asset;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
        const char* host = g_uri_get_host(uri);
        std::string path = g_uri_get_path(uri);
        if (view && host) {
            auto source = view->sources_.find(host);
            if (source != view->sources_.end() && source->second && path.starts_with("/"))
                asset = source->second->find(path.substr(1));
        }
        g_uri_unref(uri);
    }
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(asset->bytes.get());
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(asset->bytes.get())));
    webkit_uri_scheme_response_set_content_type(response, asset->mimeType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void ViewGtk::loadUrl(const std::string& url) {
    webkit_web_view_load_uri(webView_, url.c_str());
}

void ViewGtk::onTitleChanged(GObject*, GParamSpec*, gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    const gchar* title = webkit_web_view_get_title(view->webView_);
    if (title && *title) gtk_window_set_title(view->window(), title);
}

gboolean ViewGtk::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    auto* view = static_cast<ViewGtk*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is ever downloaded.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A web address never loads in the view. WebKit counts every page call as a user
    // gesture and does not say whether a navigation is a frame's, so only the user's own
    // press on a link lets the browser open it (once).
    if (uri && isBrowserAddress(uri)) {
        if (view->takeBrowserPermission(action, uri) && view->interceptor_) view->interceptor_->filterNavigation(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    bool blocked = view->interceptor_ && uri && view->interceptor_->filterNavigation(uri);
    // The player has one window: a page can open no other.
    if (blocked || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean ViewGtk::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
        // Author's mode keeps the inspector's entry.
        if (isNavigationItem(action) && !(authorMode() && action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT))
            webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
    // No menu at all when only separators are left.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(item->data))) return FALSE;
    return TRUE;
}
