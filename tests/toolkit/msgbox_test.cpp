/*
 * Observes a blocking message box from within. A repeating timer is armed first, then
 * toolkit::msgBox() is called, and its own event loop lets the timer find the box, copy its
 * properties into a SeenBox and press OK. The expectations run on that copy after msgBox() has
 * returned. The timer has to be running before the call, because no statement after it is reached
 * until the box is answered.
 */
#include "window/toolkit/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QMessageBox::StandardButtons standardButtons;
    bool modal = false;
};

// Waits from inside msgBox()'s event loop for the box, reads it and presses OK.
void readAndCloseTheBox(SeenBox& seen, QTimer& poll) {
    poll.setInterval(10);
    // The lambda refers to the caller's SeenBox and QTimer, so both must live until msgBox()
    // returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->objectName() != QLatin1String(toolkit::msgBoxObjectName)) {
            return;
        }
        poll.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.modal = box->isModal();
        seen.buttons = static_cast<int>(box->buttons().size());
        seen.standardButtons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
}

TEST(MsgBox, CriticalShowsThePromptUnderTheApplicationNameWithOneOkButton) {
    QCoreApplication::setApplicationName(QStringLiteral("Svirac"));
    SeenBox seen;
    QTimer poll;
    readAndCloseTheBox(seen, poll);
    // A tag, an ampersand and a line break, which text() must give back unchanged.
    const QString prompt = QStringLiteral("Cannot play <b>a&b.mp3</b>:\nThe file is gone.");

    toolkit::msgBox(prompt, toolkit::MsgBoxStyle::critical);

    EXPECT_EQ(seen.title, QStringLiteral("Svirac"));
    EXPECT_EQ(seen.text, prompt);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(seen.modal);
}

TEST(MsgBox, OkOnlyHasNoIcon) {
    SeenBox seen;
    QTimer poll;
    readAndCloseTheBox(seen, poll);
    toolkit::msgBox(QStringLiteral("Done."), toolkit::MsgBoxStyle::okOnly);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

} // namespace
