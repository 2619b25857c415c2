#include "window/toolkit/offthread.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// How often a held close request looks whether its moment has come.
constexpr auto closeRetry = 50ms;

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Closes the window once no message box is up, which is when the handler
// that held the request has returned: a handler ends with its box, if any.
// Closed during another call, the request is held again by that call.
void closeOnceIdle(const QPointer<QWidget>& window) {
    QTimer::singleShot(closeRetry, window, [window] {
        if (!window) {
            return;
        }
        if (QApplication::activeModalWidget() != nullptr) {
            closeOnceIdle(window);
            return;
        }
        window->close();
    });
}

// What keeps every handler from running during the call. Keystrokes and
// clicks are dropped, as a busy program's are, rather than kept for later,
// when they would land on whatever the handler shows next. A request to close
// a window is kept: the window closes after the handler.
//
// (Qt's own ExcludeUserInputEvents would keep input and close requests
// queued instead; but a close request delivered once the handler shows its
// message box is dropped by Qt, as is any close of a window under a modal
// box, so the user's close would be lost.)
constexpr const char* heldOffName = "svirac-handlers-held-off";

class HandlersHeldOff : public QObject {
public:
    // A child of the application while it lives, where handlersMayRun()
    // finds it.
    HandlersHeldOff() : QObject(QCoreApplication::instance()) {
        setObjectName(QLatin1String(heldOffName));
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HandlersHeldOff() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QWidget>& window : heldCloses_) {
            closeOnceIdle(window);
        }
    }
    HandlersHeldOff(const HandlersHeldOff&) = delete;
    HandlersHeldOff& operator=(const HandlersHeldOff&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isUserInput(event->type())) {
            return true;
        }
        if (event->type() != QEvent::Close || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow()) {
            return false;
        }
        heldCloses_.emplace_back(widget);
        event->ignore();
        return true;
    }

private:
    std::vector<QPointer<QWidget>> heldCloses_;
};

bool onTheEventThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

bool handlersMayRun() {
    const QCoreApplication* application = QCoreApplication::instance();
    return QApplication::activeModalWidget() == nullptr &&
           (application == nullptr ||
            application->findChild<QObject*>(QLatin1String(heldOffName),
                                             Qt::FindDirectChildrenOnly) == nullptr);
}

void runWhileTheWindowLives(const std::function<void()>& call) {
    if (!onTheEventThread()) {
        call();
        return;
    }
    QEventLoop loop;
    const HandlersHeldOff heldOff;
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
    loop.exec();
    // The loop also ends when the application quits; the call never outlives
    // what it refers to here.
    ended.get_future().wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace toolkit
