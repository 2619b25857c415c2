#include "mpris/window_activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace mpris {
namespace {

// xcb hands out its replies from malloc.
struct FreeReply {
    void operator()(void* reply) const {
        std::free(reply); // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool windowManagerRuns(xcb_connection_t* x, xcb_window_t root) {
    const xcb_atom_t check = atom(x, "_NET_SUPPORTING_WM_CHECK");
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) > 0;
}

void askWindowManager(xcb_connection_t* x, xcb_window_t root, xcb_window_t window) {
    constexpr std::uint32_t fromPager = 2; // the user's own request
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(x, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = fromPager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Qt asks for the focus with the time of the last event the window saw. The X
// server and the window managers refuse that once the user has been busy in
// another window since, which is just when the desktop is asked to raise the
// player. The request is the user's, made on the desktop, so it is made at
// the current time and, to a window manager, as a pager makes it.
void activateOnX11(xcb_connection_t* x, xcb_window_t window) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    if (windowManagerRuns(x, root)) {
        askWindowManager(x, root, window);
    } else {
        xcb_set_input_focus(x, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    xcb_flush(x);
}

} // namespace

void activate(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        window.activateWindow();
        return;
    }
    activateOnX11(x11->connection(), static_cast<xcb_window_t>(window.winId()));
}

} // namespace mpris
