// Message boxes, the reporter of the desktop: every report is one line on standard error and, where a display exists, a
// modal GTK dialog (title = caption, the text, an OK button, no icon).
//
// GTK is used only on its own thread. That thread is the one that called
// setMessageBoxThread(), or the process's main thread: it initialises GTK itself for a box
// asked for before any window exists, and takes over a box handed to its running loop. There a box runs modally; any other thread hands
// its box to that thread through the default main context and waits until it is closed,
// while the GTK thread's loop keeps turning.
#include "messagebox.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/report.h"
#include "shell/utils.h"

namespace {

enum class GtkState { Unknown, Up, Unavailable, Ended };

struct BoxState {
    std::mutex mutex;
    std::condition_variable closed;  // a handed-over box was closed, or the loop ended
    GtkState gtk = GtkState::Unknown;
    std::thread::id gtkThread;
    int handedOver = 0;  // boxes handed over and not closed yet
};

BoxState& boxState() {
    static BoxState state;
    return state;
}

// Whether some thread runs a loop of the default main context: a loop holds the context for
// as long as it runs, so the context cannot be taken now.
bool defaultLoopRunning() {
    if (g_main_context_acquire(nullptr)) {
        g_main_context_release(nullptr);
        return false;
    }
    return true;
}

// A box handed to the GTK thread; shared by the asking thread and the dialog.
struct BoxRequest {
    std::string text;
    std::string caption;
    bool done = false;
};

bool onMainThread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether boxes may be shown as dialogs, and if so whether the calling thread is GTK's.
// On the main thread, GTK is initialised here if nobody did it yet.
GtkState gtkFor(bool& mine) {
    BoxState& s = boxState();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.gtk == GtkState::Unknown && onMainThread()) {
        const bool up = gtk_init_check(nullptr, nullptr);
        s.gtk = up ? GtkState::Up : GtkState::Unavailable;
        if (up) s.gtkThread = std::this_thread::get_id();
    }
    mine = s.gtk == GtkState::Up && s.gtkThread == std::this_thread::get_id();
    return s.gtk;
}

// Texts GTK is given must be valid UTF-8.
std::string validUtf8(const std::string& text) { return wideToUtf8(utf8ToWide(text)); }

GtkWidget* newDialog(const std::string& text, const std::string& caption) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                               validUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), validUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // A group of its own: the box's modal grab holds its own input only, so the player's
    // window can still be closed while it is open (closing then ends the box too).
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(dialog));
    g_object_unref(group);
    return dialog;
}

// The boxes the GTK thread runs modally now, innermost last (GTK thread only).
std::vector<GtkWidget*>& modalBoxes() {
    static std::vector<GtkWidget*> boxes;
    return boxes;
}

void runModal(const std::string& text, const std::string& caption) {
    GtkWidget* dialog = newDialog(text, caption);
    modalBoxes().push_back(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    std::erase(modalBoxes(), dialog);
    gtk_widget_destroy(dialog);
}

// The dialog's hold on a request: released when the dialog is destroyed.
struct DialogHold {
    std::shared_ptr<BoxRequest> request;
};

void markClosed(BoxRequest& request) {
    BoxState& s = boxState();
    {
        const std::lock_guard<std::mutex> guard(s.mutex);
        request.done = true;
    }
    s.closed.notify_all();
}

void releaseHold(gpointer data, GClosure*) {
    const std::unique_ptr<DialogHold> hold(static_cast<DialogHold*>(data));
    markClosed(*hold->request);
}

void onResponse(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

// Runs on the thread of the default context's loop: shows a handed-over box without
// blocking the loop. When nobody said yet that GTK is up, that loop's thread is the main
// thread running a window whose start-up initialised GTK; it becomes the GTK thread.
gboolean showHandedOver(gpointer data) {
    const auto& request = static_cast<DialogHold*>(data)->request;
    bool mine = false;
    if (gtkFor(mine) != GtkState::Up || !mine) {
        markClosed(*request);  // no display after all: the stderr line was the whole box
        return G_SOURCE_REMOVE;
    }
    GtkWidget* dialog = newDialog(request->text, request->caption);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
    // The request is marked closed when the dialog goes, however it goes.
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}),
                          std::make_unique<DialogHold>(DialogHold{request}).release(), releaseHold, G_CONNECT_AFTER);
    gtk_widget_show_all(dialog);
    return G_SOURCE_REMOVE;
}

void dropIdleHold(gpointer data) { std::unique_ptr<DialogHold>(static_cast<DialogHold*>(data)); }

void handOver(const std::string& text, const std::string& caption) {
    auto request = std::make_shared<BoxRequest>(BoxRequest{text, caption});
    auto idle = std::make_unique<DialogHold>(DialogHold{request});
    // A source of the default context: it runs on the thread that turns that context's
    // loop, never on this one.
    g_idle_add_full(G_PRIORITY_DEFAULT, showHandedOver, idle.release(), dropIdleHold);
    BoxState& s = boxState();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.handedOver;
    s.closed.wait(lock, [&] { return request->done || s.gtk == GtkState::Ended; });
    --s.handedOver;
}

}  // namespace

void setMessageBoxThread() {
    BoxState& s = boxState();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.gtk = GtkState::Up;
    s.gtkThread = std::this_thread::get_id();
}

void endMessageBoxThread() {
    BoxState& s = boxState();
    {
        const std::lock_guard<std::mutex> guard(s.mutex);
        s.gtk = GtkState::Ended;
    }
    s.closed.notify_all();
}

void closeModalBoxes() {
    for (GtkWidget* dialog : std::vector<GtkWidget*>(modalBoxes()))
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
}

bool handedOverBoxOpen() {
    BoxState& s = boxState();
    const std::lock_guard<std::mutex> guard(s.mutex);
    return s.handedOver > 0;
}

void showMessageBox(const std::string& text, const std::string& caption) {
    writeReportLine(text, caption);
    bool mine = false;
    const GtkState gtk = gtkFor(mine);
    if (gtk == GtkState::Up) {
        if (mine) runModal(text, caption);
        else handOver(text, caption);
    } else if (gtk == GtkState::Unknown && defaultLoopRunning()) {
        // Not the main thread, and nobody said whether GTK is up; the main thread turns a loop.
        handOver(text, caption);
    }
}

void installMessageBoxes() {
    // The program sets its locale itself (shell/i18n.h), with the C number rules; GTK's start
    // must not replace it by the environment's.
    gtk_disable_setlocale();
    setReporter(showMessageBox);
}
