// A drag source for the window tests: a small window that offers the URIs named on its
// command line as text/uri-list (or, with --text, its first argument as plain text) to
// whatever it is dragged to. The test presses the mouse on it, moves to the player's window
// and lets go, as a user drags a file from the file manager. It prints "ready" once shown
// and "sent" when the target took the data.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> offered;
bool asText = false;

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    if (asText) {
        const std::string& text = offered.empty() ? std::string() : offered.front();
        gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
    } else {
        std::vector<gchar*> uris;
        for (std::string& uri : offered) uris.push_back(uri.data());
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
    }
    std::printf("sent\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0) asText = true;
        else offered.emplace_back(argv[i]);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drop-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry uriTarget{const_cast<gchar*>("text/uri-list"), 0, 0};
    GtkTargetEntry textTarget{const_cast<gchar*>("text/plain"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, asText ? &textTarget : &uriTarget, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
        std::printf("ready\n");
        std::fflush(stdout);
        return FALSE;
    }), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
