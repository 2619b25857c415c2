// A call made off the event thread: the window goes on painting and taking
// timers meanwhile, no handler of a click, a key or a close request runs
// before the call is over, and what the call returns or throws reaches the
// caller.
#include "tests/support/fixtures.h"
#include "window/toolkit/offthread.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the paint events delivered to it and draws nothing, so a test can tell a real repaint
// from a mere request by update().
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* /*event*/) override { ++paints; }
};

TEST(OffThread, TheCallRunsElsewhereAndItsResultComesBack) {
    const auto caller = std::this_thread::get_id();
    const auto ranOn = toolkit::callWhileTheWindowLives([] { return std::this_thread::get_id(); });
    // Different thread ids prove that the function did not simply run in place on the thread that
    // waits.
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(toolkit::callWhileTheWindowLives([] { return 261U; }), 261U);
}

TEST(OffThread, WhatTheCallThrowsReachesTheCaller) {
    EXPECT_THROW(toolkit::runWhileTheWindowLives([] { throw std::runtime_error("share gone"); }),
                 std::runtime_error);
}

TEST(OffThread, TheWindowRepaintsAndTimersRunWhileTheCallWaits) {
    PaintCounter window;
    window.resize(200, 100);
    fixtures::showActive(window);
    QTimer ticks;
    int ticked = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        ++ticked;
        window.update();
    });
    ticks.start(10);
    // Taken after the window is shown, so the paints of its first appearance do not count as
    // repaints during the call.
    const int paintsBefore = window.paints;

    toolkit::runWhileTheWindowLives([] { std::this_thread::sleep_for(400ms); });

    // A 10 ms timer could tick about 40 times in the 400 ms sleep; the low bounds leave room for a
    // loaded machine.
    EXPECT_GE(ticked, 5);
    EXPECT_GE(window.paints - paintsBefore, 3) << "the window did not repaint while waiting";
}

TEST(OffThread, ClicksAndKeysMeanwhileRunNoHandler) {
    QPushButton button(QStringLiteral("&Play"));
    fixtures::showActive(button);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // Fires 20 ms into a 200 ms call, so the input arrives while the call is still running.
    QTimer::singleShot(20ms, &button, [&button] {
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        // Alt+P is the shortcut that the ampersand in "&Play" gives the button.
        QTest::keyClick(&button, Qt::Key_P, Qt::AltModifier);
    });

    toolkit::runWhileTheWindowLives([] { std::this_thread::sleep_for(200ms); });
    // Lets through whatever was only held back, so a click delivered late would be counted too.
    QApplication::processEvents();

    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the button no longer takes clicks after the call";
}

TEST(OffThread, AWindowAskedToCloseMeanwhileClosesOnlyAfterTheHandler) {
    auto window = std::make_unique<QWidget>();
    window->resize(200, 100);
    fixtures::showActive(*window);
    QTimer::singleShot(20ms, window.get(), [&window] { window->close(); });

    toolkit::runWhileTheWindowLives([] { std::this_thread::sleep_for(200ms); });

    EXPECT_TRUE(window->isVisible()) << "closed while its handler was still running";
    // A close request put off during the call needs the event loop to run again before it can take
    // effect, hence the wait. The unique_ptr keeps the widget alive for both checks.
    EXPECT_TRUE(fixtures::waitFor([&window] { return !window->isVisible(); }))
        << "the close request was lost";
}

} // namespace
