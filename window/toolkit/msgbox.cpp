#include "window/toolkit/msgbox.h"

#include "window/toolkit/turns.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QShortcut>

namespace toolkit {

namespace {

QMessageBox::Icon iconOf(MsgBoxStyle style) {
    return style == MsgBoxStyle::critical ? QMessageBox::Critical : QMessageBox::NoIcon;
}

} // namespace

void msgBox(const QString& prompt, MsgBoxStyle style) {
    QMessageBox box(iconOf(style), QCoreApplication::applicationName(), prompt, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QString::fromLatin1(msgBoxObjectName));
    // Messages carry file names, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    // People paste error messages into searches and reports.
    const QShortcut copy(QKeySequence::Copy, &box,
                         [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    // The turn that shows the box waits for the user: nothing else of the
    // window runs until it is closed.
    const TurnWait waiting(TurnWait::Input::toTheBox);
    box.exec();
}

} // namespace toolkit
