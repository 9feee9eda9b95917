// Messages for the user: every error and notice of the shell, the presentation and the
// bridge goes through report(). What a report becomes is up to the reporter in place: by
// default one line "caption: text" on standard error; the desktop installs one that also
// shows a modal box. The reporter is replaced at start-up, before other threads run; a
// report may come from any thread and returns when the reporter has done with it.
#pragma once

#include <functional>
#include <string>

using Reporter = std::function<void(const std::string& text, const std::string& caption)>;

// Hands the message to the reporter in place.
void report(const std::string& text, const std::string& caption);
// report(text, "Ошибка").
void showError(const std::string& text);

// Replaces the reporter; an empty one brings back the default.
void setReporter(Reporter reporter);

// The default reporter: "caption: text" as one line on standard error, lines of several
// threads never mixed.
void writeReportLine(const std::string& text, const std::string& caption);
