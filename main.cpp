#include "mpris/media_controls.h"
#include "window/form1.h"
#include "window/toolkit/application.h"
#include "window/toolkit/icons.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// Reading the icon theme's index and the fonts frees most of what it took,
// but leaves it scattered through the heap, where it would stay resident for
// as long as the player idles. It goes back once the lists have drawn their
// icons, which they do right after the first frame.
constexpr std::chrono::milliseconds startupSettles{500};

void returnStartupMemory() {
    malloc_trim(0);
}

// Started without a session's runtime folder (through su, sudo, a bare ssh),
// Qt warns at every start, though it falls back to a folder of its own and the
// player keeps nothing there; the terminal it was started from stays quiet.
// Every other message is written as Qt itself would write it.
void messageWithoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context,
                                        const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char* argv[]) {
    qInstallMessageHandler(&messageWithoutRuntimeFolderWarning);
    const std::unique_ptr<QApplication> app = toolkit::startApplication(argc, argv);
    // The title of every message box. Deliberately not a display name, which
    // the platform would append to the main window's caption.
    QApplication::setApplicationName(QStringLiteral("Svirac"));
    // Ties the running window to its menu entry, so the desktop groups them:
    // the Wayland app id, and on X11 what GNOME and KDE read beside the
    // window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.svirac.Svirac"));

    window::Form1 form;
    // Reading the images would delay the window; the window manager takes the
    // icon whenever it comes.
    QObject::connect(&form, &toolkit::Form::firstFrameDrawn, [] {
        QApplication::setWindowIcon(toolkit::applicationIcon());
        QTimer::singleShot(startupSettles, &returnStartupMemory);
    });
    form.show();
    // The media keys and the desktop's media controls press its buttons.
    const mpris::MediaControls mediaControls(form);
    return QApplication::exec();
}
