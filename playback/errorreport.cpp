#include "playback/errorreport.h"

#include "window/toolkit/msgbox.h"

#include <QString>

namespace playback {
namespace {

constexpr int errorTextCapacity = 128;

QString serviceText(MCIERROR code) {
    // The service fills a buffer of blanks and ends its text with a NUL;
    // whatever it did not overwrite is not part of the message.
    QByteArray buffer = QString(errorTextCapacity, u' ').toLocal8Bit();
    mciGetErrorStringA(code, buffer.data(), errorTextCapacity);
    const QString wide = QString::fromLocal8Bit(buffer.constData(), errorTextCapacity);
    const qsizetype end = wide.indexOf(QChar(u'\0'));
    if (end < 0) {
        // No terminator: the service does not know the code. A box of blanks
        // would tell the user nothing.
        return QStringLiteral("The sound could not be played or stopped (media service error %1).")
            .arg(code);
    }
    return wide.left(end);
}

} // namespace

void showerror(MCIERROR code) {
    toolkit::msgBox(serviceText(code), toolkit::MsgBoxStyle::critical);
}

} // namespace playback
