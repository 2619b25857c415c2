/*
 * Measures how fast a window answers by sending it numbered pings over an X connection of its own.
 * The constructor opens the connection, checks the window and starts a thread, which then sends
 * one ping at a time and waits for its answer before the next. The thread alone writes the counts
 * and times; stop() reads them after joining it, so they need no lock.
 */
#include "tests/support/window_ping.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <memory>
#include <poll.h>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

struct WindowPing::Connection {
    Display* display = nullptr;
    Atom protocols = 0;
    Atom ping = 0;

    // Also runs when the constructor throws after opening the display, as the owning pointer is
    // complete by then.
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // A failed query counts as a window that takes no pings.
    bool takesPings(::Window window) const {
        Atom* listed = nullptr;
        int count = 0;
        bool found = false;
        if (XGetWMProtocols(display, window, &listed, &count) != 0) {
            found = std::find(listed, listed + count, ping) != listed + count;
            XFree(listed);
        }
        return found;
    }

    // The answer is the same message sent on to the root window.
    bool isAnswer(const XEvent& event, ::Window window, long serial) const {
        // The event arrives at the root window, so the pinged window is known only from the third
        // data field. The serial keeps an answer to an earlier ping from being taken for this
        // one's.
        return event.type == ClientMessage && event.xclient.message_type == protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == ping &&
               event.xclient.data.l[1] == serial &&
               static_cast<::Window>(event.xclient.data.l[2]) == window;
    }
};

WindowPing::WindowPing(const std::string& display, unsigned long window,
                       std::chrono::milliseconds interval)
    : interval_(interval), window_(window), connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) {
        throw std::runtime_error("cannot open the X display " + display);
    }
    connection_->protocols = XInternAtom(connection_->display, "WM_PROTOCOLS", False);
    connection_->ping = XInternAtom(connection_->display, "_NET_WM_PING", False);
    if (!connection_->takesPings(window)) {
        throw std::runtime_error("the window takes no _NET_WM_PING");
    }
    // Listening for the answers; never SubstructureRedirect, which would make
    // this the window manager.
    XSelectInput(connection_->display, DefaultRootWindow(connection_->display),
                 StructureNotifyMask | SubstructureNotifyMask);
    // Returns once the server has handled the selection, so the thread starts with it in effect.
    XSync(connection_->display, False);
    thread_ = std::thread([this] { ping(); });
}

WindowPing::~WindowPing() {
    stop();
}

// May be called again, as the destructor does: the thread is then no longer joinable and the same
// figures come out.
WindowPing::Answers WindowPing::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    Answers answers;
    answers.pings = pings_;
    answers.answered = static_cast<int>(roundTrips_.size());
    std::vector<double> sorted = roundTrips_;
    std::sort(sorted.begin(), sorted.end());
    // Answers after 3 and 5 ms and a last ping still open after 40 give 40.
    answers.longestMs = std::max(sorted.empty() ? 0.0 : sorted.back(), waiting_);
    // With an even count this is the upper of the two middle values: 1, 2, 9, 10 give 9.
    answers.medianMs = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    return answers;
}

void WindowPing::ping() {
    Display* display = connection_->display;
    for (long serial = 1; !stopping_; ++serial) {
        XEvent question{};
        question.xclient.type = ClientMessage;
        question.xclient.window = window_;
        question.xclient.message_type = connection_->protocols;
        question.xclient.format = 32;
        question.xclient.data.l[0] = static_cast<long>(connection_->ping);
        question.xclient.data.l[1] = serial; // the time slot, echoed as it is
        question.xclient.data.l[2] = static_cast<long>(window_);
        const Clock::time_point sent = Clock::now();
        // With no event mask the server delivers to the client that created the window, whatever
        // events it selected.
        XSendEvent(display, window_, False, NoEventMask, &question);
        XFlush(display);
        ++pings_;
        bool answered = false;
        while (!answered && !stopping_) {
            // Xlib's own queue is emptied first, because poll sees only the socket and not events
            // already read from it. Other events of the root window are discarded here.
            while (!answered && XPending(display) > 0) {
                XEvent event{};
                XNextEvent(display, &event);
                answered = connection_->isAnswer(event, window_, serial);
            }
            waiting_ = millisecondsSince(sent);
            if (!answered) {
                pollfd readable{ConnectionNumber(display), POLLIN, 0};
                // The 5 ms limit lets the loop notice stopping_ and refresh waiting_ even when
                // nothing arrives.
                poll(&readable, 1, 5);
            }
        }
        // Reached only when stopping. waiting_ keeps the time of the open ping for stop(), which
        // counts it as sent but not as answered.
        if (!answered) {
            return;
        }
        roundTrips_.push_back(millisecondsSince(sent));
        waiting_ = 0;
        std::this_thread::sleep_for(interval_);
    }
}

} // namespace e2e
