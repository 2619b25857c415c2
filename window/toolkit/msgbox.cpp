#include "window/toolkit/msgbox.h"

#include "window/toolkit/turns.h"

#include <QApplication>
#include <QClipboard>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QShortcut>

namespace toolkit {

namespace {

// The turns' log (see turns.cpp) also says what each box said.
Q_LOGGING_CATEGORY(boxLog, "svirac.turns", QtInfoMsg)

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
    qCDebug(boxLog) << "the box says:" << prompt;
    box.exec();
}

} // namespace toolkit
