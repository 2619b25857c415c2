/*
 * Checks the message box that playback::showerror opens for a service error code. Each test first
 * scripts the texts the recording service knows, then has showAndRead open the box, copy what it
 * shows and close it. The script has to be in place before that, since showerror fetches the text
 * during the call.
 */
#include "playback/errorreport.h"
#include "tests/playback/recording_service.h"
#include "window/toolkit/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    qsizetype buttons = 0;
    bool modal = false;
};

// Runs showerror and reads the box it opens, closing it as a user would.
Shown showAndRead(MCIERROR code) {
    Shown shown;
    // Queued before showerror because that call blocks in the modal box's own event loop. The zero
    // timeout fires inside that loop, when the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), QString::fromLatin1(toolkit::msgBoxObjectName));
        shown = {box->windowTitle(), box->text(), box->icon(), box->buttons().size(),
                 box->isModal()};
        box->button(QMessageBox::Ok)->click();
    });
    playback::showerror(code);
    return shown;
}

TEST(Showerror, ShowsTheServiceTextInACriticalBoxCaptionedWithTheAppTitle) {
    recording::reset({{}, {{261, "The file was not found."}}});
    const Shown shown = showAndRead(261);
    EXPECT_EQ(shown.text, "The file was not found.");
    EXPECT_EQ(shown.title, "Svirac");
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.buttons, 1);
    EXPECT_TRUE(shown.modal);
}

TEST(Showerror, AsksForTheCodeUnchangedWithA128ByteBuffer) {
    // A text longer than any buffer: what comes back proves the length given.
    recording::reset({{}, {{0xFFFFFFFFU, std::string(300, 'x')}}});
    // The scripted service copies at most length - 1 bytes and then a terminator, so 300
    // characters come back as 127 when the length passed is 128.
    EXPECT_EQ(showAndRead(0xFFFFFFFFU).text, QString(127, u'x'));
}

TEST(Showerror, DropsTheBlanksTheServiceDidNotOverwrite) {
    recording::reset({{}, {{266, "Damaged."}}});
    EXPECT_EQ(showAndRead(266).text, "Damaged.");
}

TEST(Showerror, KeepsBlanksThatArePartOfTheText) {
    recording::reset({{}, {{266, "  two  blanks  "}}});
    EXPECT_EQ(showAndRead(266).text, "  two  blanks  ");
}

TEST(Showerror, ACodeWithoutTextGetsAMessageNamingIt) {
    // With no text scripted for 4242 the service's lookup returns false.
    recording::reset({{}, {}});
    const QString text = showAndRead(4242).text;
    EXPECT_TRUE(text.contains("4242")) << text.toStdString();
    EXPECT_FALSE(text.trimmed().isEmpty());
}

} // namespace
