// Saving the game's transcript: the desktop's save dialog (GtkFileChooserNative) asks where,
// and the transcript is written as two files side by side, NAME.html and NAME.txt. The dialog
// does not hold up the window: its answer arrives later, on the UI thread; while one dialog is
// open a second request is ignored. For tests, VELNOR_TRANSCRIPT_FILE names the chosen file
// and no dialog is shown.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>

// The HTML and the plain-text file for the file name the user chose: its extension (.html,
// .htm or .txt, any case) is replaced, any other name gets both added.
std::pair<std::string, std::string> transcriptPaths(const std::string& chosen);

// Writes both files (each replaced whole or left as it was); false, with the message shown,
// when one could not be written.
bool writeTranscriptFiles(const std::string& chosen, const std::string& html, const std::string& text);

void saveTranscriptFiles(GtkWindow* parent, const std::string& html, const std::string& text);
