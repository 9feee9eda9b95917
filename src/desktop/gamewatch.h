// The watch on the game file: when the file changes on disk (an author rebuilt the game), a
// bar above the page offers "Файл игры изменён — перезапустить" and "…и продолжить". Nothing
// happens without a click. Editors and builders write in steps (a temporary file renamed
// over the game, or several writes), so the changes of one burst are gathered: the bar
// appears once the file has been quiet for a moment and exists. The bar is a GtkInfoBar in
// the window's bar area, so it works for any page, also a game's own. UI thread only.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

class GameFileWatch {
public:
    // Each action answers whether it was done; when it was not (the game is busy), the bar
    // stays so that the user can try again.
    struct Actions {
        std::function<bool()> restart;
        std::function<bool()> keepPlace;
    };
    // How long the file must stay quiet before the bar appears.
    static constexpr guint settleMs = 400;

    // `content`: the widget that gets the keyboard focus back when the bar goes.
    GameFileWatch(const std::string& path, GtkBox* barArea, GtkWidget* content, Actions actions);
    ~GameFileWatch();
    GameFileWatch(const GameFileWatch&) = delete;
    GameFileWatch& operator=(const GameFileWatch&) = delete;

    bool barShown() const;

private:
    static void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
    static gboolean onSettled(gpointer self);
    static void onResponse(GtkInfoBar*, gint response, gpointer self);

    void showBar();
    void hideBar();

    std::string path_;
    GtkBox* barArea_;
    GtkWidget* content_;
    Actions actions_;
    GFileMonitor* monitor_ = nullptr;
    guint settleTimer_ = 0;
    GtkWidget* bar_ = nullptr;
};
