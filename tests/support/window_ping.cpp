#include "tests/support/window_ping.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <poll.h>
#include <stdexcept>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds pollSlice{20};

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

bool takesPings(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
        return false;
    }
    const bool found = std::find(protocols, protocols + count, ping) != protocols + count;
    XFree(protocols);
    return found;
}

} // namespace

struct WindowPinger::Connection {
    std::unique_ptr<Display, DisplayClose> display;
    Window window = 0;
    Atom protocols = 0;
    Atom ping = 0;

    // The question as a window manager asks it. The window answers by sending
    // the same message to the root window; any number in the time slot comes
    // back as it went.
    void send(long serial) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = serial;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display.get(), window, False, NoEventMask, &event);
        XFlush(display.get());
    }

    bool answered(long serial) const {
        while (XPending(display.get()) > 0) {
            XEvent event{};
            XNextEvent(display.get(), &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == serial &&
                static_cast<Window>(event.xclient.data.l[2]) == window) {
                return true;
            }
        }
        return false;
    }

    void waitForEvents(milliseconds limit) const {
        pollfd readable{ConnectionNumber(display.get()), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(limit.count()));
    }
};

WindowPinger::WindowPinger(const std::string& display, const std::string& window,
                           milliseconds interval)
    : connection_(std::make_unique<Connection>()), interval_(interval) {
    connection_->display.reset(XOpenDisplay(display.c_str()));
    if (!connection_->display) {
        throw std::runtime_error("cannot open the X display " + display);
    }
    Display* x = connection_->display.get();
    connection_->window = std::stoul(window, nullptr, 0);
    connection_->protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    connection_->ping = XInternAtom(x, "_NET_WM_PING", False);
    if (!takesPings(x, connection_->window, connection_->ping)) {
        throw std::runtime_error("window " + window + " takes no _NET_WM_PING");
    }
    // Where the answers go. Never SubstructureRedirect: that would make this
    // the window manager.
    XSelectInput(x, DefaultRootWindow(x), StructureNotifyMask | SubstructureNotifyMask);
    thread_ = std::jthread([this](const std::stop_token& stop) { ping(stop); });
}

WindowPinger::~WindowPinger() = default;

void WindowPinger::ping(const std::stop_token& stop) {
    for (long serial = 1; !stop.stop_requested(); ++serial) {
        const auto sent = Clock::now();
        connection_->send(serial);
        bool answered = false;
        while (!stop.stop_requested() && !(answered = connection_->answered(serial))) {
            connection_->waitForEvents(pollSlice);
        }
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
        record_.longestWait = std::max(record_.longestWait, waited);
        if (!answered) {
            return;
        }
        ++record_.answered;
        const auto next = Clock::now() + interval_;
        while (!stop.stop_requested() && Clock::now() < next) {
            std::this_thread::sleep_for(std::min(pollSlice, interval_));
        }
    }
}

PingRecord WindowPinger::stop() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    return record_;
}

} // namespace e2e
