// The transcript's save dialog and its two files.
#include "transcript_gtk.h"

#include <glib.h>

#include <cstdlib>

#include "shell/i18n.h"
#include "shell/utils.h"

namespace {

// Asks where to save the transcript and writes it as a pair of files. saveTranscriptFiles either
// takes the name from the environment or opens the dialog, and onResponse picks up the answer
// later. Both routes end in writeTranscriptFiles, which gets the two paths from transcriptPaths.
// The texts to save wait in the single Pending object between the call and the answer, and its
// dialog pointer doubles as the "busy" mark.
constexpr const char* testFileVariable = "VELNOR_TRANSCRIPT_FILE";

// The dialog open now, if any, and what it is to save.
struct Pending {
    GtkFileChooserNative* dialog = nullptr;
    std::string html;
    std::string text;
};

Pending& pending() {
    static Pending instance;
    return instance;
}

// Whether the file name (its last component) ends with `suffix` and has more before it.
bool endsWithNoCase(const std::string& path, const char* suffix) {
    // The name must be longer than the suffix, so a file called just ".html" does not match and
    // becomes ".html.html" and ".html.txt". The same test keeps the offset into the path from
    // going below zero.
    const size_t n = std::char_traits<char>::length(suffix);
    const size_t slash = path.rfind('/');
    const size_t nameSize = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    return nameSize > n && g_ascii_strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    GError* error = nullptr;
    const bool written = g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &error);
    if (!written) {
        showError(std::string(velnor::tr("Не удалось сохранить протокол игры: ")) + path);
        g_error_free(error);
    }
    return written;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer) {
    Pending& p = pending();
    // Any other answer, such as cancelling, saves nothing but still goes through the clean-up
    // below.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            writeTranscriptFiles(chosen, p.html, p.text);
            g_free(chosen);
        }
    }
    // Cleared only after the write, which takes these strings by reference.
    p.html.clear();
    p.text.clear();
    p.dialog = nullptr;
    // A native dialog is owned by whoever created it, so this drops the reference from
    // gtk_file_chooser_native_new.
    g_object_unref(dialog);
}

}  // namespace

std::pair<std::string, std::string> transcriptPaths(const std::string& chosen) {
    for (const char* known : {".html", ".htm"}) {
        // "Game.HTM" keeps its own spelling for the HTML file and gives "Game.txt" beside it.
        if (endsWithNoCase(chosen, known))
            return {chosen, chosen.substr(0, chosen.size() - std::char_traits<char>::length(known)) + ".txt"};
    }
    if (endsWithNoCase(chosen, ".txt")) return {chosen.substr(0, chosen.size() - 4) + ".html", chosen};
    return {chosen + ".html", chosen + ".txt"};
}

bool writeTranscriptFiles(const std::string& chosen, const std::string& html, const std::string& text) {
    const auto [htmlPath, textPath] = transcriptPaths(chosen);
    // If the HTML file fails, the text file is not tried, so the user sees one message. If only
    // the text file fails, the new HTML file stays.
    return writeFile(htmlPath, html) && writeFile(textPath, text);
}

void saveTranscriptFiles(GtkWindow* parent, const std::string& html, const std::string& text) {
    if (const char* chosen = std::getenv(testFileVariable); chosen && *chosen) {
        writeTranscriptFiles(chosen, html, text);
        return;
    }
    Pending& p = pending();
    if (p.dialog) return;
    p.dialog = gtk_file_chooser_native_new(velnor::tr("Сохранить протокол игры"), parent,
                                           GTK_FILE_CHOOSER_ACTION_SAVE, velnor::tr("Сохранить"),
                                           velnor::tr("Отмена"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(p.dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, velnor::tr("Протокол игры.html"));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(p.dialog), TRUE);
    // Copied because the answer comes after this function has returned, when the caller's strings
    // may be gone.
    p.html = html;
    p.text = text;
    g_signal_connect(p.dialog, "response", G_CALLBACK(onResponse), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(p.dialog));
}
