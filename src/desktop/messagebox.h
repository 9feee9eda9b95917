// The thread that shows message boxes. GTK may only be used on the thread that initialised
// it; a box asked for on any other thread is handed to that thread through the default main
// context, and the asking thread waits until the box is closed.
#pragma once

#include <string>

// Makes every report (report.h) a message box: its standard-error line and, where a display
// exists, a modal dialog with the text, the caption as title and an OK button. Called first
// thing in main, before any report can be made; GTK then leaves the process's locale as the
// program set it.
void installMessageBoxes();
// The box itself, as installMessageBoxes() installs it; returns when the box was closed.
void showMessageBox(const std::string& text, const std::string& caption);

// Called by the window's start-up right after gtk_init on the thread that then runs the GTK
// main loop: from now on that thread shows every box.
void setMessageBoxThread();
// Called when the GTK main loop has ended and the shutdown (which still turns it while the
// library thread ends) is done: later boxes are only their standard-error line, and threads
// still waiting for a box to close stop waiting.
void endMessageBoxThread();
// True while a box that another thread handed over is waiting to be shown or shown; such a
// box ends only when the user closes it.
bool handedOverBoxOpen();
// GTK thread: ends the boxes it runs modally now (the page's "alert", its own errors), as
// if closed by the user, so that closing the window is not held up by them.
void closeModalBoxes();
