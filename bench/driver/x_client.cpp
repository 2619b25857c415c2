#include "x_client.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdexcept>

namespace bench {

struct XClient::Connection {
    Display* display = nullptr;
    ::Window root = 0;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

XClient::XClient(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) {
        throw std::runtime_error("cannot open the X display " + display);
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(connection_->display, &eventBase, &errorBase, &major, &minor) ==
        False) {
        throw std::runtime_error("the X server has no test extension");
    }
    connection_->root = DefaultRootWindow(connection_->display);
    // Top-level windows are the root's children, so their maps reach the
    // root's substructure listeners.
    XSelectInput(connection_->display, connection_->root, SubstructureNotifyMask);
    XSync(connection_->display, False);
}

XClient::~XClient() = default;

void XClient::forgetEvents() {
    XSync(connection_->display, True);
}

std::optional<WindowId> XClient::waitForMap(Clock::time_point deadline) {
    Display* display = connection_->display;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == connection_->root &&
                event.xmap.override_redirect == False) {
                return event.xmap.window;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd connectionReady{ConnectionNumber(display), POLLIN, 0};
        poll(&connectionReady, 1, static_cast<int>(left.count()));
    }
}

void XClient::focus(WindowId window) {
    XSetInputFocus(connection_->display, window, RevertToParent, CurrentTime);
    XSync(connection_->display, False);
}

Clock::time_point XClient::key(const char* keysymName) {
    Display* display = connection_->display;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    if (code == 0) {
        throw std::runtime_error(std::string("no key for ") + keysymName);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    const Clock::time_point sent = Clock::now();
    XFlush(display);
    return sent;
}

} // namespace bench
