#pragma once

#include <QApplication>
#include <memory>

namespace toolkit {

// Starts Qt's application on the desktop's window system (Wayland or X).
// Where Qt finds none it would abort, which a user who started the program
// from a launcher never sees; instead this prints one line that says what was
// looked for, and ends the program with exit status 1. Qt's own messages from
// the start are passed on once a window system is there. On GNOME it takes
// the desktop's font and look from GNOME's settings (see
// toolkit/desktoplook.h) rather than through GTK.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

} // namespace toolkit
