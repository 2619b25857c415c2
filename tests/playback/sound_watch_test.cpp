// The service's word that a sound stopped by itself comes from one of its
// threads; the watch hands it to the window's thread, in a turn of its own.
#include "playback/playback.h"
#include "tests/playback/recording_service.h"
#include "window/toolkit/turns.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

void toldFromAnotherThread() {
    std::thread([] { recording::soundStoppedByItself(); }).join();
}

TEST(SoundWatch, SaysSoOnTheEventThreadOnceNoTurnWaits) {
    playback::SoundWatch watch;
    int told = 0;
    QThread* toldOn = nullptr;
    QObject::connect(&watch, &playback::SoundWatch::mayHaveStopped, [&] {
        ++told;
        toldOn = QThread::currentThread();
    });

    {
        const toolkit::TurnWait waiting(toolkit::TurnWait::Input::dropped);
        toldFromAnotherThread();
        QCoreApplication::processEvents();
        EXPECT_EQ(told, 0) << "told inside a turn's wait";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == 1; }));
    EXPECT_EQ(toldOn, QCoreApplication::instance()->thread());

    toldFromAnotherThread();
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == 2; }));
}

TEST(SoundWatch, HearsNothingOnceGone) {
    { const playback::SoundWatch watch; }
    // The service has nobody to tell now; a listener left behind would be
    // called with a watch that is gone.
    toldFromAnotherThread();
    QCoreApplication::processEvents();
}

} // namespace
