// Author's mode in the web view (authortools.h).
//
// Invariants: the bar is made on the first error and then only shown, hidden and relabelled;
// it counts the errors since it was last closed and shows the latest; at most
// mostErrorBytes of a message and mostCopiedBytes of a copied text are taken, so a page
// cannot flood the bar, the clipboard or standard error (which gets the first 50 errors).
#include "authortools.h"

#include <cstdio>

#include "shell/i18n.h"

namespace {

// authorScript spells out this name and the next by hand as properties of messageHandlers, so a
// rename must be made in both places or the page's messages reach no handler.
constexpr const char* errorHandler = "velnorPageError";
constexpr const char* copyHandler = "velnorCopy";
constexpr int mostErrorsLogged = 50;

// Runs at the start of every page and frame, before the page's own scripts.
constexpr const char* authorScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;
  var report = handlers.velnorPageError, copy = handlers.velnorCopy;
  function text(value) {
    try { return String(value && value.message !== undefined ? value.message : value); } catch (e) { return '?'; }
  }
  window.addEventListener('error', function (event) {
    if (!(event instanceof ErrorEvent)) return;  // a picture or a script that failed to load
    var where = (event.filename || '').replace(/^.*\//, '') + ':' + (event.lineno || 0);
    report.postMessage(text(event.message || event.error) + ' (' + where + ')');
  }, true);
  window.addEventListener('unhandledrejection', function (event) {
    report.postMessage(text(event.reason));
  });
  if (window === window.top) {
    Object.defineProperty(window, 'velnorAuthor', {
      value: Object.freeze({ copy: function (value) { copy.postMessage(String(value)); } }),
    });
  }
})();)JS";

// Anything but a JavaScript string gives an empty text, which both callers pass on like any other.
// `most` counts bytes of UTF-8, not characters.
std::string messageText(WebKitJavascriptResult* result, size_t most) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    if (out.size() > most) {
        // Cut on a character boundary.
        size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        // out[cut] is the first byte to go. With most = 2000 and a two-byte letter in bytes 1999
        // and 2000, out[2000] is a continuation byte, so cut steps back to 1999 and the letter is
        // dropped whole; GTK needs valid UTF-8.
        out.resize(cut);
    }
    return out;
}

}  // namespace

// No reference is taken on either pointer, so the content manager must outlive this object, whose
// destructor still uses it, and the bar area must live as long as errors can arrive.
AuthorTools::AuthorTools(WebKitUserContentManager* content, GtkBox* barArea) : content_(content), barArea_(barArea) {
    WebKitUserScript* script = webkit_user_script_new(authorScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, (std::string("script-message-received::") + errorHandler).c_str(),
                     G_CALLBACK(onPageError), this);
    g_signal_connect(content_, (std::string("script-message-received::") + copyHandler).c_str(), G_CALLBACK(onCopy),
                     this);
    // Registered only after the signals are connected, so that no message can arrive while nobody
    // listens.
    webkit_user_content_manager_register_script_message_handler(content_, errorHandler);
    webkit_user_content_manager_register_script_message_handler(content_, copyHandler);
}

// The callbacks carry a bare `this`, so they are cut before the object goes. The bar is not
// destroyed: it belongs to the container it was packed into, and only its response handler is
// taken off.
AuthorTools::~AuthorTools() {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, errorHandler);
    webkit_user_content_manager_unregister_script_message_handler(content_, copyHandler);
    if (bar_) g_signal_handlers_disconnect_by_data(bar_, this);
}

void AuthorTools::onPageError(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<AuthorTools*>(self)->showError(messageText(result, mostErrorBytes));
}

// A text over the limit is cut, not refused, and an empty one replaces what the clipboard held.
// The limit also keeps the size well inside gint.
void AuthorTools::onCopy(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const std::string text = messageText(result, mostCopiedBytes);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

void AuthorTools::showError(const std::string& message) {
    if (!bar_) {
        bar_ = gtk_info_bar_new();
        gtk_widget_set_name(bar_, "velnor-page-error-bar");
        gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
        gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
        label_ = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
        g_signal_connect(bar_, "response", G_CALLBACK(+[](GtkInfoBar* bar, gint, gpointer self) {
            static_cast<AuthorTools*>(self)->errors_ = 0;
            gtk_widget_hide(GTK_WIDGET(bar));
        }), this);
        gtk_box_pack_start(barArea_, bar_, FALSE, FALSE, 0);
    }
    ++errors_;
    // Static, so the limit holds for the whole process and closing the bar does not renew it; the
    // bar goes on showing errors after the log stops.
    static int logged = 0;
    if (logged < mostErrorsLogged) {
        ++logged;
        std::fprintf(stderr, "velnor: error in the page's script: %s\n", message.c_str());
    }
    std::string text = std::string(velnor::tr("Ошибка в сценарии страницы:")) + " " + message;
    if (errors_ > 1) {
        // The string from tr serves as the printf format, so it must keep exactly one %d. The
        // third error since closing reads 3; the first shows no number.
        gchar* more = g_strdup_printf(velnor::tr("(ошибок с прошлого закрытия: %d)"), errors_);
        text += std::string(" ") + more;
        g_free(more);
    }
    // Set as plain text, not markup, so a < or & in the page's message appears as it is.
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_show_all(bar_);
}
