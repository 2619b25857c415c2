// A small X client on the benchmark's own X server: it sees top-level
// windows being mapped the moment the server maps them, and types keys
// through the X test extension without starting a process per key.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace bench {

using Clock = std::chrono::steady_clock;
using WindowId = unsigned long;

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Drops every event received so far, so that waitForMap() sees only the
    // windows mapped after this call.
    void forgetEvents();
    // The first top-level window mapped since forgetEvents(), or nullopt if
    // none is mapped before the deadline.
    std::optional<WindowId> waitForMap(Clock::time_point deadline);
    // The moment the first drawing into a top-level window created since
    // forgetEvents() reached the server: the window's first frame. Nullopt if
    // nothing is drawn before the deadline.
    std::optional<Clock::time_point> waitForFirstDrawing(WindowId window,
                                                         Clock::time_point deadline);

    // From now on, waitForDrawing() sees the window's next drawing.
    void watchForDrawing(WindowId window);
    // The moment the window was next drawn into after watchForDrawing(), or
    // nullopt if it was not before the deadline.
    std::optional<Clock::time_point> waitForDrawing(WindowId window, Clock::time_point deadline);

    void focus(WindowId window);
    // Presses and releases a key named by its keysym ("Return", "Tab",
    // "Down", "Escape"); returns the moment the request left for the server.
    Clock::time_point key(const char* keysymName);
    // The same with a modifier held ("Alt_L", "Control_L"): an access key.
    Clock::time_point chord(const char* modifierKeysym, const char* keysymName);

private:
    struct Connection;
    // Handles one event: watches new top-level windows for drawing and notes
    // their maps and first drawings.
    void handle(const void* event);
    // Waits for the server until the deadline; false if it passed.
    bool waitForEvents(Clock::time_point deadline);

    std::unique_ptr<Connection> connection_;
    std::optional<WindowId> mapped_;
    std::optional<std::pair<WindowId, Clock::time_point>> firstDrawing_;
    std::optional<WindowId> watched_;
    std::optional<Clock::time_point> drawn_;
};

} // namespace bench
