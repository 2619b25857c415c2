#include "window/toolkit/offthread.h"

#include "window/toolkit/disk/background.h"
#include "window/toolkit/turns.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <future>
#include <memory>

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
    // The thread keeps the promise alive until it is done with it: it may
    // still be waking the waiter when the wait below has returned.
    const auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    const auto work = [&call, &failure, &loop, ended] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so that it also ends a loop that has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        ended->set_value();
    };
    // With every background thread taken (by readings stuck on shares that
    // do not answer), the call runs here, and the window waits with it; the
    // loop then ends at once.
    if (!startInTheBackground(work)) {
        work();
    }
    // Nothing of the window's own runs in this loop: the turns keep it.
    loop.exec();
    // The loop also ends when the application quits; the call never outlives
    // what it refers to here.
    end.wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace toolkit
