// The player's file list showing one folder, on whatever Qt platform the
// environment names (the benchmark uses offscreen). Prints the milliseconds
// from the request until the list has painted the whole folder, and the rows
// it shows.
#include "window/toolkit/filelistbox.h"
#include "window/toolkit/form.h"

#include <QApplication>
#include <chrono>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The player's own window size and list geometry.
    toolkit::Form form(QStringLiteral("Form1"), 6210, 5550);
    toolkit::FileListBox list(form, toolkit::Twips{3120, 960, 2895, 2820}, 0);
    // A person opens a folder in a window that is already up: the start's own
    // work, such as reading the icon theme after the first frame, is done.
    bool settled = false;
    QObject::connect(&form, &toolkit::Form::firstFrameDrawn, [&settled] { settled = true; });
    form.show();
    while (!settled) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    if (!list.setPath(folder)) {
        return 1;
    }
    // The list reads in the background; it has shown the folder once it holds
    // every name.
    while (list.reading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Runs the list's delayed layout and paints what a person would see.
    QCoreApplication::processEvents();
    list.viewport()->repaint();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %d\n", took.count(), list.model()->rowCount());
    return 0;
}
