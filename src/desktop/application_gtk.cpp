// The GTK application: web core, message loop, key rules, timer and wake-ups.
#include "application_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>

#include "messagebox.h"
#include "shell/authormode.h"
#include "shell/i18n.h"
#include "shell/starttrace.h"
#include "shell/utils.h"
#include "view_gtk.h"
#include "weblink.h"
#include "webtuning.h"
#include "windowicon.h"

namespace {

constexpr guint updatePeriodMs = 15;

// The application whose loop runs; touched on the UI thread only.
ApplicationGtk* liveApplication = nullptr;
// Set while a wake-up is queued, so that a burst of requests queues one (any thread).
std::atomic<bool> wakeQueued{false};

gboolean runWakeUp(gpointer) {
    wakeQueued = false;
    if (liveApplication && liveApplication->listener()) liveApplication->listener()->onUpdate();
    return G_SOURCE_REMOVE;
}

bool isEnterKey(guint keyval) {
    return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

ApplicationGtk::ApplicationGtk() { liveApplication = this; }

ApplicationGtk::~ApplicationGtk() {
    // The shutdown still turns the loop, so boxes of the library thread are shown until the
    // thread has ended.
    if (listener()) listener()->onShutdown();
    // A thread still waiting for a box that this loop would have shown goes on as if it had
    // been closed, rather than wait for ever.
    if (displayOpen_) endMessageBoxThread();
    if (timer_) g_source_remove(timer_);
    if (displayOpen_)
        gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    if (loop_) g_main_loop_unref(loop_);
    liveApplication = nullptr;
    // WebKitGTK's default context lives until the process ends; there is nothing to shut down.
    webCore_ = nullptr;
}

void ApplicationGtk::initializeWebCore() {
    // The program name is the window's class and application id.
    g_set_prgname("velnor");
    tuneWebEnvironment();
    startGdkWithoutGl();
    // The player's own arguments are read elsewhere; GTK takes none of them.
    // Without a display the start-up still runs, so that its messages reach standard error.
    displayOpen_ = gtk_init_check(nullptr, nullptr);
    markStart("gtk-ready");
    if (displayOpen_) {
        // Message boxes asked for on other threads are shown by this one from now on.
        setMessageBoxThread();
        // GTK's start sets the class from the program name, capitalised; ours is the name.
        gdk_set_program_class("velnor");
        setPlayerWindowIcon();
        markStart("icon-set");
        gdk_event_handler_set(handleEvent, this, nullptr);
        webCore_ = webkit_web_context_get_default();
        tuneWebContext(webCore_);
        markStart("web-context-made");
    }
    if (listener()) listener()->onLoaded();
}

int ApplicationGtk::run() {
    initializeWebCore();
    // No display: a failed start-up has said so and ends as any failed start-up; a good one
    // could not open its window.
    if (!running_) return displayOpen_ || !windowRefused_ ? 0 : 1;
    timer_ = g_timeout_add(updatePeriodMs, +[](gpointer self) -> gboolean {
        static_cast<ApplicationGtk*>(self)->update();
        return G_SOURCE_CONTINUE;
    }, this);
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    return 0;
}

void ApplicationGtk::quit() {
    running_ = false;
    if (loop_) g_main_loop_quit(loop_);
    // A box that the window's own thread runs (a page's "alert") would keep the loop from
    // ending until it is answered.
    if (displayOpen_) closeModalBoxes();
}

std::unique_ptr<View> ApplicationGtk::createView(int width, int height) {
    if (!displayOpen_) {
        std::fprintf(stderr, "velnor: cannot open the display\n");
        windowRefused_ = true;
        quit();
        return nullptr;
    }
    auto view = std::make_unique<ViewGtk>(width, height, [this] { quit(); });
    mainWindow_ = gtk_widget_get_window(GTK_WIDGET(view->window()));
    return view;
}

void ApplicationGtk::destroyView(std::unique_ptr<View> view) {
    mainWindow_ = nullptr;
    view.reset();
}

void ApplicationGtk::openExternalUrl(const std::string& url) {
    if (!openWebLink(url)) showError(velnor::tr("Не удалось открыть URL: ") + url);
}

void ApplicationGtk::wakeUp() {
    if (!wakeQueued.exchange(true)) g_idle_add_full(G_PRIORITY_DEFAULT, runWakeUp, nullptr, nullptr);
}

bool ApplicationGtk::swallowEvent(const GdkEvent* event) {
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
    const GdkEventKey& key = event->key;
    if (!mainWindow_ || !key.window || gdk_window_get_toplevel(key.window) != mainWindow_) return false;
    if (key.keyval == GDK_KEY_BackSpace || key.keyval == GDK_KEY_Back)
        return !(listener() && listener()->isTextInputFocused());
    if (event->type == GDK_KEY_PRESS && (key.state & GDK_MOD1_MASK) && isEnterKey(key.keyval)) {
        if (listener()) listener()->toggleFullscreen();
        return true;
    }
    // Author's mode: F5 loads the game file again; the page never sees the key.
    if (authorMode() && key.keyval == GDK_KEY_F5 &&
        !(key.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK))) {
        if (event->type == GDK_KEY_PRESS && listener()) listener()->reloadGame();
        return true;
    }
    // F11 switches full-screen mode as Alt+Enter does.
    constexpr guint modifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK;
    if (key.keyval == GDK_KEY_F11 && !(key.state & modifiers)) {
        if (event->type == GDK_KEY_PRESS && listener()) listener()->toggleFullscreen();
        return true;
    }
    return false;
}

void ApplicationGtk::handleEvent(GdkEvent* event, gpointer self) {
    auto* app = static_cast<ApplicationGtk*>(self);
    if (!app->swallowEvent(event)) gtk_main_do_event(event);
    app->update();
}

void ApplicationGtk::update() {
    if (listener()) listener()->onUpdate();
}
