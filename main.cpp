#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The title of every message box. Deliberately not a display name, which
    // the platform would append to the main window's caption.
    QApplication::setApplicationName(QStringLiteral("Svirac"));

    window::Form1 form;
    form.show();
    return QApplication::exec();
}
