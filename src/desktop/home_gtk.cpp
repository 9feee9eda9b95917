// Recent games, the open dialog and the question before leaving a game, on GTK 3.
#include "home_gtk.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "shell/app.h"
#include "shell/i18n.h"

namespace {

// Empty when the path has no URI form, as with a relative one; record and forget then leave the
// list alone.
std::string fileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// The last part of the path: /games/cave.zlt gives cave.zlt. g_filename_display_name returns valid
// UTF-8 for any bytes, which makes this the fallback in record for a title that is not.
std::string displayName(const std::string& path) {
    gchar* base = g_path_get_basename(path.c_str());
    gchar* shown = g_filename_display_name(base);
    std::string out = shown;
    g_free(shown);
    g_free(base);
    return out;
}

}  // namespace

// A manager of its own rather than GTK's shared one: its end writes what waits to be written,
// so that a player that ends (or starts again on another game) right away loses no entry.
RecentGamesGtk::RecentGamesGtk() : manager_(gtk_recent_manager_new()) {}

RecentGamesGtk::~RecentGamesGtk() {
    if (manager_) g_object_unref(manager_);
}

void RecentGamesGtk::record(const std::string& path, const std::string& title) {
    const std::string uri = fileUri(path);
    if (uri.empty()) return;
    const bool folder = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
    std::string name = title.empty() ? displayName(path) : title;
    if (!g_utf8_validate(name.c_str(), -1, nullptr)) name = displayName(path);
    GtkRecentData data{};
    // The struct only points into `name`, so the string must stay alive and unchanged until the
    // add below.
    data.display_name = name.data();
    data.mime_type = const_cast<gchar*>(folder ? "inode/directory" : "application/x-zlt-game");
    data.app_name = const_cast<gchar*>(appName);
    data.app_exec = const_cast<gchar*>("velnor %f");
    // An entry that is there already keeps its old name otherwise.
    gtk_recent_manager_remove_item(manager_, uri.c_str(), nullptr);
    // games() finds the entry again by the appName registered here; another name would hide it
    // from the player's list.
    gtk_recent_manager_add_full(manager_, uri.c_str(), &data);
}

std::vector<RecentGame> RecentGamesGtk::games(size_t most) const {
    std::vector<RecentGame> out;
    GList* items = gtk_recent_manager_get_items(manager_);
    for (GList* item = items; item; item = item->next) {
        auto* info = static_cast<GtkRecentInfo*>(item->data);
        if (!gtk_recent_info_has_application(info, appName)) continue;
        // An address with no local path gives null, and the entry is passed over.
        gchar* path = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr);
        if (path) {
            const char* name = gtk_recent_info_get_display_name(info);
            out.push_back({path, name ? name : "", static_cast<int64_t>(gtk_recent_info_get_modified(info))});
            g_free(path);
        }
    }
    // The list and a reference to each info belong to the caller, so both are released here, for
    // the entries skipped above too.
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
    std::stable_sort(out.begin(), out.end(),
                     [](const RecentGame& a, const RecentGame& b) { return a.lastPlayed > b.lastPlayed; });
    // Cut only after the sort, so the newest survive: times 5, 9, 7 with most = 2 leave 9 and 7.
    if (out.size() > most) out.resize(most);
    return out;
}

void RecentGamesGtk::forget(const std::string& path) {
    const std::string uri = fileUri(path);
    if (!uri.empty()) gtk_recent_manager_remove_item(manager_, uri.c_str(), nullptr);
}

namespace {

// Carries the callback through GTK's untyped data pointer: chooseGame allocates it, and
// onChooserResponse takes it over and frees it.
struct Choice {
    std::function<void(const std::string&)> chosen;
};

void onChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Choice> choice(static_cast<Choice*>(data));
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = file;
            g_free(file);
        }
    }
    // Gives up the reference chooseGame got on creating the dialog. The path is already copied, so
    // the callback does not depend on the dialog.
    g_object_unref(dialog);
    if (choice->chosen) choice->chosen(path);
}

}  // namespace

void chooseGame(GtkWindow* parent, bool folders, std::function<void(const std::string& path)> chosen) {
    using velnor::tr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        folders ? tr("Открыть папку игры") : tr("Открыть игру"), parent,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, tr("Открыть"), tr("Отмена"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Only local files, since the result is read back as a native path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!folders) {
        GtkFileFilter* games = gtk_file_filter_new();
        gtk_file_filter_set_name(games, tr("Игры ZLT (*.zlt)"));
        // The pattern is matched with regard to letter case, so the brackets let in cave.ZLT as
        // well as cave.zlt.
        gtk_file_filter_add_pattern(games, "*.[Zz][Ll][Tt]");
        gtk_file_chooser_add_filter(chooser, games);
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, tr("Все файлы"));
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(chooser, all);
        gtk_file_chooser_set_filter(chooser, games);
    }
    if (const char* folder = std::getenv("VELNOR_TEST_CHOOSER_FOLDER"); folder && *folder)
        gtk_file_chooser_set_current_folder(chooser, folder);
    g_signal_connect(dialog, "response", G_CALLBACK(onChooserResponse), new Choice{std::move(chosen)});
    // No reference is dropped here: the dialog must outlive this call, until its response.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Blocks in gtk_dialog_run's nested main loop, so timers and other events are still handled while
// the question is open, and the caller's state may have changed by the time it returns.
bool askToLeaveGame(GtkWindow* parent) {
    using velnor::tr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               tr("Выйти из текущей игры?"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), tr("Остаться"), GTK_RESPONSE_NO, tr("Выйти"), GTK_RESPONSE_YES,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    // Enter leaves, as the default button says; Esc stays.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES));
    gtk_window_set_title(GTK_WINDOW(dialog), appName);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Esc and closing the window give a response other than YES, so they count as staying.
    return response == GTK_RESPONSE_YES;
}
