// Message boxes on a display (the tests run under a virtual X server): the dialog itself,
// a box asked for on the main thread before anyone initialised GTK, the hand-over of a
// box asked for on another thread to the GTK thread, whose loop keeps turning meanwhile, and
// a box that leaves the other windows closable.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "messagebox.h"
#include "own_display.h"
#include "shell_test_support.h"
#include "utils.h"

using shelltest::stderrOf;

namespace {

// The visible message dialog, if there is one.
GtkWidget* openDialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

struct Seen {
    std::string title, text;
    GtkMessageType type = GTK_MESSAGE_ERROR;
    bool modal = false, hasOk = false;
};

Seen describe(GtkWidget* dialog) {
    Seen seen;
    seen.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &seen.type, nullptr);
    seen.text = text ? text : "";
    g_free(text);
    seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    seen.hasOk = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK) != nullptr;
    return seen;
}

void pressOk(GtkWidget* dialog) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)));
}

// Calls `step` every 10 ms from the default main context until it returns false.
void every10ms(std::function<bool()> step) {
    auto owned = std::make_unique<std::function<bool()>>(std::move(step));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10, [](gpointer data) -> gboolean { return (*static_cast<std::function<bool()>*>(data))(); },
        owned.release(), [](gpointer data) { std::unique_ptr<std::function<bool()>>(static_cast<std::function<bool()>*>(data)); });
}

// Turns the default main context until `done` or the time is up.
bool turnUntil(const std::atomic<bool>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    return done;
}

// Closes the next message dialog once it has been up for `ticks` turns of 10 ms; what it
// showed goes to `seen`, and `closed` is set just before it is closed.
void closeNextDialog(Seen& seen, std::atomic<bool>& closed, int ticks = 0) {
    auto count = std::make_shared<int>(0);
    every10ms([&seen, &closed, ticks, count] {
        GtkWidget* dialog = openDialog();
        if (!dialog || ++*count < ticks) return true;
        seen = describe(dialog);
        closed = true;
        pressOk(dialog);
        return false;
    });
}

// Each test runs in a process of its own (forked here, so also when the program runs all
// of them): what the first box finds decides the GTK thread. The test process itself never
// touches GTK.
void inProcessOfItsOwn(const std::function<void()>& body) {
    ASSERT_TRUE(testdisplay::ensureDisplay()) << "no display, and Xvfb could not be started";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        installMessageBoxes();  // as the program's main does first
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed in its process (status " << status << ")";
}

void mainThreadBoxBeforeAnyWindow() {
    // Nobody initialised GTK: the box does it on the main thread and runs modally.
    Seen seen;
    std::atomic<bool> closed{false};
    closeNextDialog(seen, closed);
    const std::string line = stderrOf([] { showMessageBox("Первая строка\nвторая", "Заголовок"); });
    EXPECT_TRUE(closed);
    EXPECT_EQ(line, "Заголовок: Первая строка\nвторая\n");
    EXPECT_EQ(seen.title, "Заголовок");
    EXPECT_EQ(seen.text, "Первая строка\nвторая");
    EXPECT_EQ(seen.type, GTK_MESSAGE_OTHER);  // no icon
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.hasOk);
    EXPECT_EQ(openDialog(), nullptr);

    // A box from another thread now goes to the main thread, which turns its loop.
    std::atomic<bool> returned{false};
    closed = false;
    closeNextDialog(seen, closed);
    std::thread asker([&] {
        showError("из потока");
        returned = true;
    });
    EXPECT_TRUE(turnUntil(returned));
    asker.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen.title, "Ошибка");
    EXPECT_EQ(seen.text, "из потока");
}

void handOverWaitsWhileTheLoopTurns() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    setMessageBoxThread();  // as the window's start-up does
    std::atomic<bool> returned{false}, closed{false}, closedFirst{false};
    std::atomic<int> ticks{0};
    every10ms([&] {
        ++ticks;  // the loop keeps turning while the box is up
        return !closed.load();
    });
    Seen seen;
    closeNextDialog(seen, closed, 20);  // left up for a while: the asker must wait
    std::thread asker([&] {
        showError("Не найден файл: [x]");
        closedFirst = closed.load();
        returned = true;
    });
    EXPECT_TRUE(turnUntil(returned));
    asker.join();
    EXPECT_TRUE(closedFirst);  // the asking thread waited until the box was closed
    EXPECT_GE(ticks.load(), 20);
    EXPECT_EQ(seen.title, "Ошибка");
    EXPECT_EQ(seen.text, "Не найден файл: [x]");

    // Ending the GTK loop releases a thread that still waits for its box.
    std::atomic<bool> released{false};
    std::thread waiting([&] {
        showError("ждёт");
        released = true;
    });
    std::atomic<bool> up{false};
    every10ms([&] {
        if (!openDialog()) return true;
        up = true;
        return false;
    });
    EXPECT_TRUE(turnUntil(up));
    EXPECT_FALSE(released.load());
    endMessageBoxThread();
    waiting.join();
    EXPECT_TRUE(released);
    gtk_widget_destroy(openDialog());
    // After the end a box is only its line.
    EXPECT_EQ(stderrOf([] { showError("после"); }), "Ошибка: после\n");
    EXPECT_EQ(openDialog(), nullptr);
}

void windowThatNeverSaidGtkIsUp() {
    // The main thread initialised GTK and runs its loop, but told the boxes nothing: a box
    // from another thread still reaches it.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Seen seen;
    std::atomic<bool> closed{false}, returned{false};
    closeNextDialog(seen, closed);
    std::thread asker;
    every10ms([&] {
        asker = std::thread([&] {
            showError("окно молчит");
            returned = true;
            g_main_loop_quit(loop);
        });
        return false;
    });
    // Should the box never come, the loop still ends.
    g_timeout_add_seconds(20, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    asker.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen.text, "окно молчит");
}

void aBoxLeavesOtherWindowsClosableAndClosingEndsIt() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    setMessageBoxThread();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    bool deleteSeen = false;
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer seen) -> gboolean {
        *static_cast<bool*>(seen) = true;
        closeModalBoxes();  // as closing the player's window does
        return TRUE;
    }), &deleteSeen);
    gtk_widget_show(window);
    auto ticks = std::make_shared<int>(0);
    every10ms([window, ticks] {
        GtkWidget* dialog = openDialog();
        if (!dialog) return true;
        ++*ticks;
        if (*ticks == 3) gtk_window_close(GTK_WINDOW(window));  // the window manager's close
        if (*ticks == 300) pressOk(dialog);  // never closed: end it, the test has failed
        return *ticks < 300;
    });
    showMessageBox("держит", "");
    EXPECT_TRUE(deleteSeen);
    EXPECT_LT(*ticks, 300);
    EXPECT_EQ(openDialog(), nullptr);

    // A box handed over by another thread counts as open until it is closed.
    EXPECT_FALSE(handedOverBoxOpen());
    std::atomic<bool> returned{false}, openWhileUp{false};
    std::thread asker([&] {
        showError("передан");
        returned = true;
    });
    every10ms([&] {
        GtkWidget* dialog = openDialog();
        if (!dialog) return true;
        openWhileUp = handedOverBoxOpen();
        pressOk(dialog);
        return false;
    });
    EXPECT_TRUE(turnUntil(returned));
    asker.join();
    EXPECT_TRUE(openWhileUp);
    EXPECT_FALSE(handedOverBoxOpen());
    gtk_widget_destroy(window);
}

TEST(MessageBoxDisplay, MainThreadBoxBeforeAnyWindow) { inProcessOfItsOwn(mainThreadBoxBeforeAnyWindow); }
TEST(MessageBoxDisplay, HandOverWaitsWhileTheLoopTurns) { inProcessOfItsOwn(handOverWaitsWhileTheLoopTurns); }
TEST(MessageBoxDisplay, WindowThatNeverSaidGtkIsUp) { inProcessOfItsOwn(windowThatNeverSaidGtkIsUp); }
TEST(MessageBoxDisplay, ABoxLeavesOtherWindowsClosableAndClosingEndsIt) {
    inProcessOfItsOwn(aBoxLeavesOtherWindowsClosableAndClosingEndsIt);
}

}  // namespace
