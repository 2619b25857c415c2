#include "toolkit/icons.h"
#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The title of every message box. Deliberately not a display name, which
    // the platform would append to the main window's caption.
    QApplication::setApplicationName(QStringLiteral("Svirac"));
    // Ties the running window to its menu entry, so the desktop groups them.
    QGuiApplication::setDesktopFileName(QStringLiteral("svirac"));

    window::Form1 form;
    // Reading the images would delay the window; the window manager takes the
    // icon whenever it comes.
    QObject::connect(&form, &toolkit::Form::firstFrameDrawn,
                     [] { QApplication::setWindowIcon(toolkit::applicationIcon()); });
    form.show();
    return QApplication::exec();
}
