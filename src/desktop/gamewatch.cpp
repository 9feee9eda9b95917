// The watch on the game file and its bar (gamewatch.h).
//
// Invariants: at most one settle timer runs, restarted by every change; the bar is made
// once, on its first showing, and hidden (not destroyed) after a click; the monitor and the
// timer never outlive the watch.
#include "gamewatch.h"

#include <cstdio>

#include "shell/i18n.h"

namespace {

enum Response : gint { responseRestart = 1, responseKeepPlace = 2 };

}  // namespace

GameFileWatch::GameFileWatch(const std::string& path, GtkBox* barArea, GtkWidget* content, Actions actions)
    : path_(path), barArea_(barArea), content_(content), actions_(std::move(actions)) {
    GFile* file = g_file_new_for_path(path_.c_str());
    GError* error = nullptr;
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
    g_object_unref(file);
    if (!monitor_) {
        std::fprintf(stderr, "velnor: the game file is not watched for changes: %s\n", error ? error->message : "");
        if (error) g_error_free(error);
        return;
    }
    g_signal_connect(monitor_, "changed", G_CALLBACK(onChanged), this);
}

GameFileWatch::~GameFileWatch() {
    if (settleTimer_ != 0) g_source_remove(settleTimer_);
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
    if (bar_) g_signal_handlers_disconnect_by_data(bar_, this);
}

bool GameFileWatch::barShown() const { return bar_ && gtk_widget_get_visible(bar_); }

void GameFileWatch::onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    auto* watch = static_cast<GameFileWatch*>(self);
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_RENAMED:
        break;
    default:
        return;
    }
    if (watch->settleTimer_ != 0) g_source_remove(watch->settleTimer_);
    watch->settleTimer_ = g_timeout_add(settleMs, onSettled, watch);
}

gboolean GameFileWatch::onSettled(gpointer self) {
    auto* watch = static_cast<GameFileWatch*>(self);
    watch->settleTimer_ = 0;
    // A file that is gone (deleted, or half way through a rename) offers nothing to load.
    if (g_file_test(watch->path_.c_str(), G_FILE_TEST_IS_REGULAR)) watch->showBar();
    return G_SOURCE_REMOVE;
}

void GameFileWatch::showBar() {
    if (!bar_) {
        bar_ = gtk_info_bar_new();
        gtk_widget_set_name(bar_, "velnor-reload-bar");
        gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
        gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
        // Mnemonics: Alt and the underlined letter click a button without the mouse.
        GtkWidget* restart = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), velnor::tr("Файл игры изменён — _перезапустить"),
                                                     responseRestart);
        gtk_button_set_use_underline(GTK_BUTTON(restart), TRUE);
        GtkWidget* keep = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), velnor::tr("…_и продолжить"), responseKeepPlace);
        gtk_button_set_use_underline(GTK_BUTTON(keep), TRUE);
        g_signal_connect(bar_, "response", G_CALLBACK(onResponse), this);
        gtk_box_pack_start(barArea_, bar_, FALSE, FALSE, 0);
    }
    if (!gtk_widget_get_visible(bar_)) std::fprintf(stderr, "velnor: the game file changed on disk\n");
    gtk_widget_show_all(bar_);
}

void GameFileWatch::hideBar() {
    if (!bar_) return;
    gtk_widget_hide(bar_);
    // A click or a mnemonic on the bar took the focus; the page has it again.
    gtk_widget_grab_focus(content_);
}

void GameFileWatch::onResponse(GtkInfoBar*, gint response, gpointer self) {
    auto* watch = static_cast<GameFileWatch*>(self);
    bool done = true;
    if (response == responseRestart) done = watch->actions_.restart && watch->actions_.restart();
    else if (response == responseKeepPlace) done = watch->actions_.keepPlace && watch->actions_.keepPlace();
    if (done) watch->hideBar();
}
