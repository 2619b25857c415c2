#include "window/toolkit/offthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <exception>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

// Keeps requests to close a window (the title bar's close button, the
// window manager) from being handled during the call, and passes them on
// once the handler that made the call has returned.
class CloseRequestsHeld : public QObject {
public:
    CloseRequestsHeld() { QCoreApplication::instance()->installEventFilter(this); }
    ~CloseRequestsHeld() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QWidget>& window : held_) {
            if (window) {
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            }
        }
    }
    CloseRequestsHeld(const CloseRequestsHeld&) = delete;
    CloseRequestsHeld& operator=(const CloseRequestsHeld&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow()) {
            return false;
        }
        held_.emplace_back(widget);
        event->ignore();
        return true;
    }

private:
    std::vector<QPointer<QWidget>> held_;
};

bool onTheEventThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

void runWhileWindowsLive(const std::function<void()>& call) {
    if (!onTheEventThread()) {
        call();
        return;
    }
    QEventLoop loop;
    const CloseRequestsHeld closes;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so that it also ends a loop that has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace toolkit
