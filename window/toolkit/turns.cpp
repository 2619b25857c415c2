// What may run while a turn of the window's waits, in one place:
//
// - Kept for their turn, in the order they came: every way work reaches the
//   window other than the window system's input. The lists' readings and the
//   folder changes and mount changes they follow (and a failure's message
//   box with them), a button pressed by anything but a key or a click (a
//   screen reader's Press, the desktop's media controls, a timer), a file
//   chosen by a screen reader, a drive chosen in the drive list, the media
//   controls' Quit, and a request to close a window (also the window
//   manager's, for a window under a modal box, which Qt would drop). Each is
//   sent here by the control it reaches (takeTurn), so a control's own work
//   stays plain sequential code.
// - Dropped while the turn waits on a call off the window's thread:
//   keystrokes and clicks, which would otherwise land on whatever the turn
//   shows next. While it waits on a message box they go to the box.
// - Answered at once, since they start no turn: painting, the window
//   system's pings and its other requests, a screen reader's reads, and the
//   media controls' questions (answered from what the window last knew).
#include "window/toolkit/turns.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <xcb/xcb.h>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// Off unless asked for (QT_LOGGING_RULES="svirac.turns.debug=true"): which
// input a wait dropped and which work was kept, for when a keystroke seems
// to have been lost.
Q_LOGGING_CATEGORY(turnsLog, "svirac.turns", QtInfoMsg)

// A wait shorter than this (most are) shows no busy pointer, which would
// only flicker.
constexpr auto busyPointerAfter = 150ms;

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

// The box a turn waits on is closed by the user, not kept.
bool isPartOfTheModalBox(const QWidget& window) {
    const QWidget* box = QApplication::activeModalWidget();
    return box != nullptr && (&window == box || box->isAncestorOf(&window));
}

// Keeps a close that comes by the window system, so that work elsewhere
// can keep it too.
using KeepClose = std::function<void(QWidget& window)>;

// A window under a modal box is not told of the window manager's request to
// close it: Qt drops the request before it becomes an event. On X11 the
// request is taken before Qt sees it, and kept. (Wayland's comes the same way
// as any other close, after the box has been closed.)
class WindowManagerCloses : public QAbstractNativeEventFilter {
public:
    explicit WindowManagerCloses(KeepClose keep) : keep_(std::move(keep)) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return;
        }
        protocols_ = atom(connection, "WM_PROTOCOLS");
        deleteWindow_ = atom(connection, "WM_DELETE_WINDOW");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowManagerCloses() override {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
    }
    WindowManagerCloses(const WindowManagerCloses&) = delete;
    WindowManagerCloses& operator=(const WindowManagerCloses&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "xcb_generic_event_t" || QApplication::activeModalWidget() == nullptr) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        constexpr std::uint8_t sentFlag = 0x80;
        if ((event->response_type & ~sentFlag) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        if (request->format != 32 || request->type != protocols_ ||
            request->data.data32[0] != deleteWindow_) {
            return false;
        }
        QWidget* window = QWidget::find(static_cast<WId>(request->window));
        if (window == nullptr || !window->isWindow() || isPartOfTheModalBox(*window)) {
            return false;
        }
        keep_(*window);
        return true;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    KeepClose keep_;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
};

constexpr const char* turnsName = "svirac-turns";

class Turns : public QObject {
public:
    explicit Turns(QCoreApplication& application)
        : QObject(&application),
          windowManagerCloses_([this](QWidget& window) { keepClose(window); }) {
        setObjectName(QLatin1String(turnsName));
        application.installEventFilter(this);
        busyPointer_.setSingleShot(true);
        busyPointer_.setInterval(busyPointerAfter);
        connect(&busyPointer_, &QTimer::timeout, this, &Turns::showBusyPointer);
    }
    // An event filter that goes is removed by Qt, also while the
    // application it filters for goes.
    ~Turns() override = default;
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;

    void take(QObject& receiver, std::function<void()> work) {
        if (keeping()) {
            qCDebug(turnsLog) << "kept for its turn: work for" << &receiver << "behind"
                              << kept_.size();
            kept_.push_back({&receiver, std::move(work)});
            runKeptLater();
            return;
        }
        run(work);
    }

    std::size_t kept() const { return kept_.size(); }

    std::size_t keptFor(const QObject& receiver) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            kept_, [&receiver](const Kept& work) { return work.receiver == &receiver; }));
    }

    void beginWait(TurnWait::Input input) {
        qCDebug(turnsLog) << "a turn waits"
                          << (input == TurnWait::Input::dropped ? "on a call elsewhere"
                                                                : "on a box");
        ++waits_;
        if (input == TurnWait::Input::dropped && inputDroppedBy_++ == 0) {
            busyPointer_.start();
        }
    }

    void endWait(TurnWait::Input input) {
        if (input == TurnWait::Input::dropped && --inputDroppedBy_ == 0) {
            busyPointer_.stop();
            hideBusyPointer();
        }
        --waits_;
        qCDebug(turnsLog) << "the wait ended," << kept_.size() << "kept";
        runKeptLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (inputDroppedBy_ > 0 && isUserInput(event->type())) {
            qCDebug(turnsLog) << "dropped while a turn waits:" << event->type() << "for" << watched;
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            qCDebug(turnsLog) << "key" << static_cast<const QKeyEvent*>(event)->key() << "for"
                              << watched;
        }
        if (event->type() == QEvent::Close && keeping() && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && !isPartOfTheModalBox(*window)) {
                event->ignore();
                keepClose(*window);
                return true;
            }
        }
        return false;
    }

private:
    struct Kept {
        QPointer<QObject> receiver;
        std::function<void()> work;
    };

    void keepClose(QWidget& window) {
        take(window, [closing = QPointer<QWidget>(&window)] {
            if (closing) {
                closing->close();
            }
        });
    }

    // Work that comes while a turn waits, or before the turns kept from then
    // have run, waits behind them; work that a running turn does itself is
    // part of that turn.
    bool keeping() const { return waits_ > 0 || (depth_ == 0 && !kept_.empty()); }

    void run(const std::function<void()>& work) {
        struct InATurn {
            explicit InATurn(int& depth) : depth_(depth) { ++depth_; }
            ~InATurn() { --depth_; }
            InATurn(const InATurn&) = delete;
            InATurn& operator=(const InATurn&) = delete;
            int& depth_;
        };
        {
            const InATurn turn(depth_);
            work();
        }
        runKeptLater();
    }

    // From the event loop, never inside the turn that has just ended: the
    // kept turns start as any other arrival would.
    void runKeptLater() {
        if (runPosted_ || waits_ > 0 || depth_ > 0 || kept_.empty()) {
            return;
        }
        runPosted_ = true;
        QMetaObject::invokeMethod(this, &Turns::runNextKept, Qt::QueuedConnection);
    }

    void runNextKept() {
        runPosted_ = false;
        if (waits_ > 0 || depth_ > 0 || kept_.empty()) {
            return;
        }
        const Kept next = std::move(kept_.front());
        kept_.pop_front();
        if (next.receiver) {
            run(next.work);
        } else {
            runKeptLater();
        }
    }

    void showBusyPointer() {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        busyPointerShown_ = true;
    }

    void hideBusyPointer() {
        if (std::exchange(busyPointerShown_, false)) {
            QApplication::restoreOverrideCursor();
        }
    }

    int depth_ = 0;          // turns running: one, and what it runs itself
    int waits_ = 0;          // waits of the turn under way
    int inputDroppedBy_ = 0; // of them, those that drop input
    bool runPosted_ = false;
    bool busyPointerShown_ = false;
    QTimer busyPointer_;
    std::deque<Kept> kept_;
    WindowManagerCloses windowManagerCloses_;
};

bool onTheEventThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// The application's for as long as it lives; none without one (a program
// with no window), where work simply runs.
Turns* turns() {
    if (!onTheEventThread()) {
        return nullptr;
    }
    QCoreApplication* application = QCoreApplication::instance();
    QObject* found =
        application->findChild<QObject*>(QLatin1String(turnsName), Qt::FindDirectChildrenOnly);
    if (found != nullptr) {
        return static_cast<Turns*>(found);
    }
    // Owned by the application, as its children are.
    return std::make_unique<Turns>(*application).release();
}

} // namespace

void takeTurn(QObject& receiver, std::function<void()> work) {
    if (Turns* gate = turns()) {
        gate->take(receiver, std::move(work));
    } else {
        work();
    }
}

std::size_t turnsKept() {
    const Turns* gate = turns();
    return gate != nullptr ? gate->kept() : 0;
}

std::size_t turnsKeptFor(const QObject& receiver) {
    const Turns* gate = turns();
    return gate != nullptr ? gate->keptFor(receiver) : 0;
}

TurnWait::TurnWait(Input input) : input_(input) {
    if (Turns* gate = turns()) {
        gate->beginWait(input_);
    }
}

TurnWait::~TurnWait() {
    if (Turns* gate = turns()) {
        gate->endWait(input_);
    }
}

} // namespace toolkit
