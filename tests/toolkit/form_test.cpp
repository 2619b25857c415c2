/*
 * Checks twip scaling, the life of a form, label sizing and the way keys reach buttons, on real Qt
 * widgets. Tests that compare pixel sizes create a fixtures::ApplicationFont before their widgets,
 * because the scale depends on the application's font. The key tests build a ButtonForm, whose
 * counters its click handlers raise, and describe one key press as a KeyCase with the counts
 * expected after it. ButtonKeys shows the form, waits until the focus has arrived, sends the key
 * and compares the counts at once and again after the events have run.
 */
#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using toolkit::Twips;

TEST(Twips, ConvertToPixelsAt96DpiInTheFontLayoutsAreDrawnFor) {
    const fixtures::ApplicationFont font(fixtures::fontAsDrawn());
    struct Case {
        int twips;
        int pixels;
    };
    // At 96 dpi a pixel is 15 twips (1440 to the inch), rounded to the nearest: 7 / 15 = 0.47
    // gives 0, 8 / 15 = 0.53 gives 1, and 6210 / 15 = 414.
    for (const Case c : {Case{0, 0}, Case{15, 1}, Case{7, 0}, Case{8, 1}, Case{120, 8},
                         Case{6210, 414}, Case{5550, 370}, Case{-15, -1}}) {
        EXPECT_EQ(toolkit::twipsToPixels(c.twips), c.pixels) << c.twips << " twips";
    }
}

// A font whose lines are twice as high as drawn doubles every distance; a
// smaller font than drawn changes nothing.
TEST(Twips, ScaleWithTheLinesOfTheApplicationFontButNeverShrink) {
    struct Case {
        int pixelSize;
        int lineHeight; // DejaVu Sans's, rounded up
        int formWidth;  // of 6210 twips
    };
    for (const Case c :
         {Case{7, 9, 414}, Case{10, 12, 414}, Case{11, 13, 414}, Case{22, 26, 828}}) {
        QFont desktop(QStringLiteral("DejaVu Sans"));
        desktop.setPixelSize(c.pixelSize);
        // A substitute font would have other line heights and make the expected widths
        // meaningless, so the test stops here when the height is not the one listed.
        ASSERT_EQ(std::ceil(QFontMetricsF(desktop).height()), c.lineHeight) << c.pixelSize;
        const fixtures::ApplicationFont font(desktop);
        EXPECT_EQ(toolkit::twipsToPixels(6210), c.formWidth) << c.pixelSize << " px";
    }
}

// Controls side by side in twips stay side by side in pixels, whatever the
// rounding: the far edges are rounded, not the sizes.
TEST(Twips, KeepNeighboursTouchingAtAnyScale) {
    // The left box ends at 107 + 1003 = 1110, where the right one starts, and at 101 + 997 = 1098,
    // where the lower one starts. Rounding sizes could open a gap: at 15 twips a pixel a start of
    // 7 and a width of 7 both give 0, but their far edge 14 gives 1.
    for (int pixelSize = 9; pixelSize <= 30; ++pixelSize) {
        QFont desktop(QStringLiteral("DejaVu Sans"));
        desktop.setPixelSize(pixelSize);
        const fixtures::ApplicationFont font(desktop);
        const QRect left = toolkit::twipsToPixels(Twips{107, 101, 1003, 997});
        const QRect right = toolkit::twipsToPixels(Twips{1110, 101, 1003, 997});
        const QRect below = toolkit::twipsToPixels(Twips{107, 1098, 1003, 997});
        EXPECT_EQ(left.right() + 1, right.left()) << pixelSize << " px";
        EXPECT_EQ(left.bottom() + 1, below.top()) << pixelSize << " px";
    }
}

TEST(Form, HasItsCaptionAndAFixedClientArea) {
    const fixtures::ApplicationFont font(fixtures::fontAsDrawn());
    toolkit::Form form(QStringLiteral("Form1"), 6210, 5550);
    fixtures::showActive(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form.size(), QSize(414, 370));
    EXPECT_EQ(form.minimumSize(), QSize(414, 370));
    EXPECT_EQ(form.maximumSize(), QSize(414, 370));
}

// Some window systems offer to maximize whatever the hints say.
TEST(Form, OffersNoMaximizeAndStaysItsSizeWhenMaximized) {
    const fixtures::ApplicationFont font(fixtures::fontAsDrawn());
    toolkit::Form form(QStringLiteral("Form1"), 6210, 5550);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // showMaximized() asks for the state by code, so the missing button does not prevent it; the
    // events are then run so that the form has had its chance to return to 414 by 370.
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.size(), QSize(414, 370));
}

TEST(Form, LoadsOnceBeforeFirstShownAndUnloadsWhenClosed) {
    toolkit::Form form(QStringLiteral("Form1"), 3000, 3000);
    int loads = 0;
    int unloads = 0;
    // Starts as true so that the check below also fails if load never came.
    bool visibleAtLoad = true;
    QObject::connect(&form, &toolkit::Form::load, [&] {
        ++loads;
        visibleAtLoad = form.isVisible();
    });
    QObject::connect(&form, &toolkit::Form::unload, [&] { ++unloads; });

    // Hiding is not closing: the second show() must not load again, and unload must still be
    // waiting for close().
    form.show();
    form.hide();
    form.show();
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(visibleAtLoad);
    EXPECT_EQ(unloads, 0);

    EXPECT_TRUE(form.close());
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(Label, AutoSizeGrowsToShowTheWholeCaption) {
    const fixtures::ApplicationFont font(fixtures::fontAsDrawn());
    toolkit::Form form(QStringLiteral("Form1"), 6000, 3000);
    const QString caption = QStringLiteral("A caption much wider than its box");
    // 15 by 15 twips is a single pixel, so the text can only fit if the label grows; its position
    // stays at 120 / 15 = 8 and 240 / 15 = 16.
    toolkit::Label fitted(form, caption, Twips{120, 240, 15, 15}, 0, true);
    toolkit::Label fixed(form, caption, Twips{120, 600, 300, 195}, 1, false);

    EXPECT_EQ(fitted.pos(), QPoint(8, 16));
    EXPECT_GE(fitted.width(), fitted.fontMetrics().horizontalAdvance(caption));
    EXPECT_EQ(fixed.geometry(), QRect(8, 40, 20, 13));
    EXPECT_EQ(fitted.text(), caption);
}

// A form with a text box, a file list and three buttons: Play is the default
// button, Stop the cancel button, Other neither.
struct ButtonForm {
    // Declared first because every control takes a reference to it; members are destroyed in
    // reverse order, so the controls go before their form. The last number of each control is its
    // tab index.
    toolkit::Form form{QStringLiteral("Buttons"), 6000, 4500};
    toolkit::TextBox text{form, Twips{120, 120, 3000, 375}, 0};
    toolkit::FileListBox files{form, Twips{120, 600, 3000, 1500}, 1};
    toolkit::CommandButton play{form, QStringLiteral("&Play"), Twips{3300, 120, 1500, 495}, 2};
    toolkit::CommandButton stop{form, QStringLiteral("&Stop"), Twips{3300, 720, 1500, 495}, 3};
    toolkit::CommandButton other{form, QStringLiteral("&Other"), Twips{3300, 1320, 1500, 495}, 4};
    int plays = 0;
    int stops = 0;
    int others = 0;

    ButtonForm() {
        form.setDefaultButton(play);
        form.setCancelButton(stop);
        QObject::connect(&play, &toolkit::CommandButton::click, [this] { ++plays; });
        QObject::connect(&stop, &toolkit::CommandButton::click, [this] { ++stops; });
        QObject::connect(&other, &toolkit::CommandButton::click, [this] { ++others; });
    }

    int clicks() const { return plays + stops + others; }
    bool anyButtonDown() const { return play.isDown() || stop.isDown() || other.isDown(); }
};

// Names a control instead of pointing to it, since the key cases are listed before any ButtonForm
// exists; focusTarget() finds the widget.
enum class Focus { text, files, play, stop, other };

struct KeyCase {
    const char* name;
    Focus focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int plays, stops, others;
};

// GoogleTest finds this by the argument's type and prints the case's name in failures instead of
// its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class ButtonKeys : public testing::TestWithParam<KeyCase> {};

QWidget& focusTarget(ButtonForm& f, Focus focus) {
    switch (focus) {
    case Focus::text:
        return f.text;
    case Focus::files:
        return f.files;
    case Focus::play:
        return f.play;
    case Focus::stop:
        return f.stop;
    case Focus::other:
        break;
    }
    return f.other;
}

TEST_P(ButtonKeys, ReachTheRightClickHandlerExactlyOnce) {
    const KeyCase& c = GetParam();
    auto f = std::make_unique<ButtonForm>();
    fixtures::showActive(f->form);
    QWidget& target = focusTarget(*f, c.focus);
    target.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == &target; }));

    QTest::keyClick(&target, c.key, c.modifiers);
    // Every key, the access keys too, has clicked by the time it returns:
    // none waits for a pressed look to be shown first.
    EXPECT_EQ(f->clicks(), c.plays + c.stops + c.others);
    // Waits for the click and for the button to come up, then runs what is still queued, so that a
    // second click arriving late shows in the counts below.
    EXPECT_TRUE(fixtures::waitFor([&] { return f->clicks() > 0 && !f->anyButtonDown(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(f->plays, c.plays);
    EXPECT_EQ(f->stops, c.stops);
    EXPECT_EQ(f->others, c.others);
}

// The last three values are the expected plays, stops and others. A focused button takes Enter
// before the default one does: with the focus on Stop, Enter gives 0, 1, 0. The Alt cases use the
// letter after & in the caption, so Alt+P clicks &Play. The lambda turns each name into part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Form, ButtonKeys,
    testing::Values(
        KeyCase{"EnterInTextBoxIsDefault", Focus::text, Qt::Key_Return, Qt::NoModifier, 1, 0, 0},
        KeyCase{"KeypadEnterIsDefault", Focus::text, Qt::Key_Enter, Qt::KeypadModifier, 1, 0, 0},
        KeyCase{"EnterInFileListIsDefault", Focus::files, Qt::Key_Return, Qt::NoModifier, 1, 0, 0},
        KeyCase{"EscInTextBoxIsCancel", Focus::text, Qt::Key_Escape, Qt::NoModifier, 0, 1, 0},
        KeyCase{"EscOnOtherButtonIsCancel", Focus::other, Qt::Key_Escape, Qt::NoModifier, 0, 1, 0},
        KeyCase{"EnterOnOtherButtonPressesIt", Focus::other, Qt::Key_Return, Qt::NoModifier, 0, 0,
                1},
        KeyCase{"EnterOnCancelButtonPressesIt", Focus::stop, Qt::Key_Return, Qt::NoModifier, 0, 1,
                0},
        KeyCase{"EnterOnDefaultButton", Focus::play, Qt::Key_Return, Qt::NoModifier, 1, 0, 0},
        KeyCase{"SpaceOnDefaultButton", Focus::play, Qt::Key_Space, Qt::NoModifier, 1, 0, 0},
        KeyCase{"SpaceOnOtherButton", Focus::other, Qt::Key_Space, Qt::NoModifier, 0, 0, 1},
        KeyCase{"AccessKeyOfDefault", Focus::text, Qt::Key_P, Qt::AltModifier, 1, 0, 0},
        KeyCase{"AccessKeyOfCancel", Focus::text, Qt::Key_S, Qt::AltModifier, 0, 1, 0},
        KeyCase{"AccessKeyOfOther", Focus::files, Qt::Key_O, Qt::AltModifier, 0, 0, 1}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(Form, MouseClickReachesTheHandlerOnce) {
    auto f = std::make_unique<ButtonForm>();
    fixtures::showActive(f->form);
    QTest::mouseClick(&f->other, Qt::LeftButton);
    QTest::mouseClick(&f->play, Qt::LeftButton);
    EXPECT_EQ(f->others, 1);
    EXPECT_EQ(f->plays, 1);
    EXPECT_EQ(f->stops, 0);
}

TEST(Form, DefaultAndCancelButtonsDoNothingWhileDisabled) {
    auto f = std::make_unique<ButtonForm>();
    fixtures::showActive(f->form);
    f->play.setEnabled(false);
    f->stop.setEnabled(false);
    f->text.setFocus();
    QTest::keyClick(&f->text, Qt::Key_Return);
    QTest::keyClick(&f->text, Qt::Key_Escape);
    EXPECT_EQ(f->clicks(), 0);
}

// A focused button clears the focus while it is destroyed, when it is already
// no QPushButton any more; the form must not look at its default button then
// (the sanitizer build stops at the first look).
TEST(Form, OutlivesItsFocusedDefaultButton) {
    toolkit::Form form(QStringLiteral("Buttons"), 6000, 4500);
    toolkit::TextBox text(form, Twips{120, 120, 3000, 375}, 0);
    toolkit::CommandButton other(form, QStringLiteral("&Other"), Twips{3300, 720, 1500, 495}, 2);
    // Held by pointer so that the test can destroy it while the form and the other controls live
    // on.
    auto play = std::make_unique<toolkit::CommandButton>(form, QStringLiteral("&Play"),
                                                         Twips{3300, 120, 1500, 495}, 1);
    int others = 0;
    QObject::connect(&other, &toolkit::CommandButton::click, [&] { ++others; });
    form.setDefaultButton(*play);
    fixtures::showActive(form);
    play->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == play.get(); }));

    play.reset();
    text.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == &text; }));
    // With the default button gone, Enter must do nothing rather than fall through to the only
    // button left.
    QTest::keyClick(&text, Qt::Key_Return);
    EXPECT_EQ(others, 0) << "Enter clicked a button that is not the default";
    other.setFocus(Qt::TabFocusReason);
    // Enter on the focused button still clicks, which shows that the count of 0 above was not due
    // to a dead connection.
    QTest::keyClick(&other, Qt::Key_Return);
    EXPECT_EQ(others, 1);
}

TEST(Form, TabOrderFollowsTabIndexAndFirstFocusSkipsWhatCannotTakeIt) {
    toolkit::Form form(QStringLiteral("Tabs"), 6000, 4500);
    // Built out of tab order on purpose.
    toolkit::CommandButton five(form, QStringLiteral("Five"), Twips{120, 120, 1500, 400}, 5);
    toolkit::TextBox three(form, Twips{120, 600, 1500, 400}, 3);
    toolkit::Label zero(form, QStringLiteral("Zero"), Twips{120, 1100, 1500, 400}, 0, true);
    toolkit::CommandButton one(form, QStringLiteral("One"), Twips{120, 1600, 1500, 400}, 1);
    toolkit::FileListBox four(form, Twips{1800, 120, 2000, 1500}, 4);
    toolkit::TextBox two(form, Twips{120, 2100, 1500, 400}, 2);
    // Index 0 is a label and index 1 is disabled, so the first focus must go to index 2.
    one.setEnabled(false);

    fixtures::showActive(form);
    ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == &two; }));

    // Tab goes on by index from two and wraps past five, again passing over the label and the
    // disabled button.
    const std::vector<QWidget*> expected = {&three, &four, &five, &two};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "focus on " << QApplication::focusWidget()->metaObject()->className();
    }
}

} // namespace
