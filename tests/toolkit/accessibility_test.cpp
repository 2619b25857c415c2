/*
 * Asks Qt's accessibility interfaces for what assistive software would read from the toolkit's
 * forms and controls, and compares the names, the form's role and its child count. The widgets are
 * queried directly and no form is shown. The queries go through spokenName() where only the name
 * matters.
 */
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using toolkit::Twips;

// The name a screen reader announces, as it asks for it.
QString spokenName(QWidget& widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    // A widget without an interface gives an empty name, so it fails the checks below instead of
    // crashing them.
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

TEST(Accessibility, EveryControlOfAFormHasANameToAnnounce) {
    toolkit::Form form(QStringLiteral("Player"), 6000, 6000);
    // The lists and the text box are given no caption, so their names must come from elsewhere
    // than this test.
    const toolkit::Label label(form, QStringLiteral("Folder"), Twips{120, 120, 1000, 195}, 0, true);
    const toolkit::DriveListBox drives(form, Twips{120, 360, 2800, 315}, 1);
    const toolkit::DirListBox folders(form, Twips{120, 720, 2800, 2000}, 2);
    const toolkit::FileListBox files(form, Twips{3000, 720, 2800, 2000}, 3);
    const toolkit::TextBox text(form, Twips{120, 3000, 2800, 375}, 4);
    const toolkit::CommandButton play(form, QStringLiteral("&Play"), Twips{3000, 3000, 1500, 495},
                                      5);

    EXPECT_EQ(spokenName(form), QStringLiteral("Player"));
    const QList<QWidget*> controls = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Six controls were made above. Without this check an empty list of children would let the
    // loop pass without testing anything.
    EXPECT_GE(controls.size(), 6);
    for (QWidget* control : controls) {
        // The class name tells which control failed, as its spoken name is empty.
        EXPECT_FALSE(spokenName(*control).isEmpty()) << control->metaObject()->className();
    }
}

// Announced as a frame: Qt alone would call a plain top-level widget a filler.
TEST(Accessibility, AFormIsAWindowNamedByItsCaption) {
    toolkit::Form form(QStringLiteral("Form1"), 3000, 3000);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Form1"));
    // Added after the interface was fetched, so the count must follow the form as it is now.
    const toolkit::TextBox text(form, Twips{120, 120, 2000, 375}, 0);
    EXPECT_EQ(accessible->childCount(), 1);
}

// "&" marks the access key and is not spoken; "&&" is a literal ampersand.
TEST(Accessibility, AButtonIsAnnouncedByItsCaptionWithoutTheAccessKeyMark) {
    struct Case {
        const char* caption;
        const char* spoken;
    };
    toolkit::Form form(QStringLiteral("Buttons"), 6000, 6000);
    // The mark may stand first, inside a word or after a literal ampersand: "Rock && &Roll" loses
    // one "&" of the pair and the mark before Roll, leaving "Rock & Roll".
    for (const Case c : {Case{"&Play MP3 File", "Play MP3 File"}, Case{"Sto&p", "Stop"},
                         Case{"Rock && &Roll", "Rock & Roll"}, Case{"Plain", "Plain"}}) {
        // Lives for one round only, so the form holds a single button at a time.
        toolkit::CommandButton button(form, QString::fromUtf8(c.caption),
                                      Twips{120, 120, 1500, 495}, 0);
        EXPECT_EQ(spokenName(button), QString::fromUtf8(c.spoken)) << c.caption;
    }
}

} // namespace
