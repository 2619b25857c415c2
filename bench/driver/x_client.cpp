/*
 * Follows the top-level windows of an X server over one Xlib connection and injects keys through
 * XTest. Events are read only inside the waiting calls: waitForEvents() drains the queue into
 * handle(), which stores maps and drawing times in optionals that the public waits test against a
 * deadline. Damage objects are made when a window's creation is seen, and the drawing times rest
 * on them. Call forgetEvents() before starting a program, and watchForDrawing() before the action
 * whose drawing waitForDrawing() is to time.
 */
#include "bench/driver/x_client.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <map>
#include <poll.h>
#include <stdexcept>

namespace bench {
namespace {

// Xlib keeps one error handler for the whole process, so the replaced one is kept here, outside
// any client.
XErrorHandler defaultErrorHandler = nullptr;

// A top-level window may be gone, or be an input-only one that nothing is
// drawn into (GTK makes such windows), by the time it is watched: its errors
// are the window's, not the benchmark's. Xlib's handler takes no context.
int ignoreErrorsOfWindowsGoneOrInputOnly(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadMatch ||
        error->error_code == BadDrawable) {
        return 0;
    }
    // Any other error goes to the handler that was installed before; Xlib's own prints the error
    // and ends the process.
    return defaultErrorHandler != nullptr ? defaultErrorHandler(display, error) : 0;
}

} // namespace

struct XClient::Connection {
    Display* display = nullptr;
    ::Window root = 0;
    // The server assigns extension event numbers at run time, so a damage event is recognised by
    // this base plus XDamageNotify.
    int damageEventBase = 0;
    std::map<::Window, Damage> damages;

    // Also runs when the XClient constructor throws, as connection_ is already built by then; the
    // null test covers a display that did not open.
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
    if (XDamageQueryExtension(connection_->display, &connection_->damageEventBase, &errorBase) ==
        False) {
        throw std::runtime_error("the X server has no damage extension");
    }
    // Installed once: a second client would otherwise save this very handler as the default, and
    // an unrelated error would make it call itself without end.
    if (defaultErrorHandler == nullptr) {
        defaultErrorHandler = XSetErrorHandler(&ignoreErrorsOfWindowsGoneOrInputOnly);
    }
    connection_->root = DefaultRootWindow(connection_->display);
    // Top-level windows are the root's children, so their maps reach the
    // root's substructure listeners.
    XSelectInput(connection_->display, connection_->root, SubstructureNotifyMask);
    // Waits until the server has taken the event selection, so windows created after the
    // constructor returns are reported.
    XSync(connection_->display, False);
}

XClient::~XClient() = default;

void XClient::forgetEvents() {
    // The round trip brings in what the server has already sent, and True then discards the whole
    // queue. A creation dropped here never reaches handle(), so that window gets no damage object.
    XSync(connection_->display, True);
    mapped_.reset();
    firstDrawing_.reset();
}

// A window is watched for drawing from its creation, before the program can
// draw into it. The damage object goes with the window.
void XClient::handle(const void* anyEvent) {
    const auto& event = *static_cast<const XEvent*>(anyEvent);
    if (event.type == CreateNotify && event.xcreatewindow.parent == connection_->root &&
        event.xcreatewindow.override_redirect == False) {
        connection_->damages[event.xcreatewindow.window] =
            XDamageCreate(connection_->display, event.xcreatewindow.window, XDamageReportNonEmpty);
    } else if (event.type == MapNotify && event.xmap.event == connection_->root &&
               event.xmap.override_redirect == False && !mapped_) {
        // Later maps are ignored until forgetEvents() clears this, so a second window of the same
        // program does not replace the first.
        mapped_ = event.xmap.window;
    } else if (event.type == connection_->damageEventBase + XDamageNotify) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (!firstDrawing_) {
            // The time is when this client reads the event, on the same steady clock that key()
            // returns, so the two can be subtracted.
            firstDrawing_.emplace(damage.drawable, Clock::now());
        }
        if (watched_ == damage.drawable && !drawn_) {
            drawn_ = Clock::now();
        }
    }
}

// Returns as soon as it has handled events, for the caller to look again.
bool XClient::waitForEvents(Clock::time_point deadline) {
    Display* display = connection_->display;
    // Checked before poll(), because events Xlib has already read into its own queue would not
    // make the socket readable. XPending() also flushes requests still in the output buffer.
    if (XPending(display) > 0) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            handle(&event);
        }
        return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait.
    if (left.count() <= 0) {
        return false;
    }
    pollfd connectionReady{ConnectionNumber(display), POLLIN, 0};
    poll(&connectionReady, 1, static_cast<int>(left.count()));
    // Also true when poll() timed out: the caller loops, and the next call either handles events
    // or finds the deadline passed.
    return true;
}

std::optional<WindowId> XClient::waitForMap(Clock::time_point deadline) {
    while (!mapped_) {
        if (!waitForEvents(deadline)) {
            return std::nullopt;
        }
    }
    return mapped_;
}

std::optional<Clock::time_point> XClient::waitForFirstDrawing(WindowId window,
                                                              Clock::time_point deadline) {
    while (!firstDrawing_ || firstDrawing_->first != window) {
        if (!waitForEvents(deadline)) {
            return std::nullopt;
        }
    }
    return firstDrawing_->second;
}

// A damage object reports only when its region turns from empty to not
// empty: emptied, it reports the next drawing.
void XClient::watchForDrawing(WindowId window) {
    // A deadline of now never blocks: the loop handles what is queued, including the window's
    // creation, so that its damage object is in the map for the lookup below.
    while (waitForEvents(Clock::now())) {
    }
    const auto damage = connection_->damages.find(window);
    if (damage == connection_->damages.end()) {
        throw std::runtime_error("no damage object for the window");
    }
    XDamageSubtract(connection_->display, damage->second, None, None);
    XSync(connection_->display, False);
    // Damage queued up to the sync counts as drawn before the watch, so it is thrown away without
    // handle() and before watched_ is set.
    while (XPending(connection_->display) > 0) {
        XEvent event{};
        XNextEvent(connection_->display, &event);
    }
    watched_ = window;
    drawn_.reset();
}

std::optional<Clock::time_point> XClient::waitForDrawing(WindowId window,
                                                         Clock::time_point deadline) {
    while (watched_ == window && !drawn_) {
        if (!waitForEvents(deadline)) {
            return std::nullopt;
        }
    }
    return drawn_;
}

void XClient::focus(WindowId window) {
    // XTest keys go to the focused window, so this comes before key(). A window that is not
    // viewable yields BadMatch, which the error handler swallows, leaving the focus unchanged.
    XSetInputFocus(connection_->display, window, RevertToParent, CurrentTime);
    XSync(connection_->display, False);
}

namespace {

KeyCode keyCodeOf(Display* display, const char* keysymName) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    // Keycode 0 means that the name is unknown or that no key on this keyboard map gives the
    // keysym.
    if (code == 0) {
        throw std::runtime_error(std::string("no key for ") + keysymName);
    }
    return code;
}

} // namespace

Clock::time_point XClient::key(const char* keysymName) {
    Display* display = connection_->display;
    const KeyCode code = keyCodeOf(display, keysymName);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Taken before the flush, while the requests sit in Xlib's buffer, so the cost of sending them
    // falls inside the measured time.
    const Clock::time_point sent = Clock::now();
    XFlush(display);
    return sent;
}

Clock::time_point XClient::chord(const char* modifierKeysym, const char* keysymName) {
    Display* display = connection_->display;
    // Both keys are looked up before either is pressed, so a throw cannot leave the modifier held
    // down on the server.
    const KeyCode modifier = keyCodeOf(display, modifierKeysym);
    const KeyCode code = keyCodeOf(display, keysymName);
    XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // The modifier is released last, so the key goes both down and up with it held.
    XTestFakeKeyEvent(display, modifier, False, CurrentTime);
    const Clock::time_point sent = Clock::now();
    XFlush(display);
    return sent;
}

} // namespace bench
