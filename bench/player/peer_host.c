/* The start benchmark's floor: the smallest C host of the player's page.

   usage: peer_host PACK

   A GTK window with one WebKitGTK 4.1 web view that serves "asset://webui/" from the asset
   pack PACK and loads the pack's page, tuned as the player tunes its view (software painting,
   frames through shared memory, no GL in GTK). It has no engine: the page's object is a stub
   whose methods do nothing. When the page has loaded, the document title becomes
   {"first": MS, "painted": MS}: the wall-clock time of the load and of the frame after it.
   What the player does at its start beyond this program is the player's own cost.
   Built by bench/player/start_bench.py with the C compiler and pkg-config. */
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* const PAGE = "asset://webui/standalone_content/gameAwesomium.html";

static const char* const STUB =
    "window.ZltLibAwesomium = new Proxy({}, { get: function () { return function () {}; } });";

static const char* const REPORT =
    "(function () { var f = Date.now(); requestAnimationFrame(function () { setTimeout(function () {"
    " document.title = JSON.stringify({first: f, painted: Date.now()}); }, 0); }); })();";

static GResource* pack;

static const char* kindOf(const char* path) {
    const char* dot = strrchr(path, '.');
    if (dot == NULL) return "application/octet-stream";
    if (strcmp(dot, ".html") == 0) return "text/html";
    if (strcmp(dot, ".css") == 0) return "text/css";
    if (strcmp(dot, ".js") == 0) return "text/javascript";
    if (strcmp(dot, ".svg") == 0) return "image/svg+xml";
    if (strcmp(dot, ".png") == 0) return "image/png";
    return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
    (void)unused;
    gchar* path = g_strconcat("/webui", webkit_uri_scheme_request_get_path(request), NULL);
    GError* error = NULL;
    GBytes* data = g_resource_lookup_data(pack, path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (data == NULL) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(data), kindOf(path));
        g_object_unref(stream);
        g_bytes_unref(data);
    }
    g_free(path);
}

static void titleChanged(WebKitWebView* view, GParamSpec* spec, gpointer window) {
    (void)spec;
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), title != NULL && title[0] != '\0' ? title : "peer");
}

static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
    (void)unused;
    if (event == WEBKIT_LOAD_FINISHED)
        webkit_web_view_evaluate_javascript(view, REPORT, -1, NULL, NULL, NULL, NULL, NULL);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    g_set_prgname("velnor-peer");
    gtk_init(NULL, NULL);
    GError* error = NULL;
    pack = g_resource_load(argv[1], &error);
    if (pack == NULL) return 1;

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
    webkit_web_context_register_uri_scheme(context, "asset", serve, NULL, NULL);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* stub = webkit_user_script_new(STUB, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, stub);
    webkit_user_script_unref(stub);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, NULL));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(view, "notify::title", G_CALLBACK(titleChanged), window);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), PAGE);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
