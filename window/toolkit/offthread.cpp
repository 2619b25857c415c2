#include "window/toolkit/offthread.h"

#include "window/toolkit/turns.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <future>
#include <thread>

namespace toolkit {
namespace {

bool onTheEventThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

void runWhileTheWindowLives(const std::function<void()>& call) {
    if (!onTheEventThread()) {
        call();
        return;
    }
    QEventLoop loop;
    const TurnWait waiting(TurnWait::Input::dropped);
    std::exception_ptr failure;
    std::promise<void> ended;
    const auto work = [&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so that it also ends a loop that has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        ended.set_value();
    };
    // An idle thread of Qt's pool wakes within microseconds even on a busy
    // machine, where a new thread may wait milliseconds for its first turn.
    if (!QThreadPool::globalInstance()->tryStart(work)) {
        std::thread(work).detach();
    }
    // Nothing of the window's own runs in this loop: the turns keep it.
    loop.exec();
    // The loop also ends when the application quits; the call never outlives
    // what it refers to here.
    ended.get_future().wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace toolkit
