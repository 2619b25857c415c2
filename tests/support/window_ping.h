// Whether a window's event loop answers, seen from outside its process: the
// X server's _NET_WM_PING, the question a window manager asks to learn whether
// a window has hung, asked over and over from a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class WindowPing {
public:
    struct Answers {
        int pings = 0;
        int answered = 0;
        // The longest wait for an answer, the last one (perhaps still
        // unanswered) included.
        double longestMs = 0;
        double medianMs = 0;
    };

    // Pings the top-level window (whose WM_PROTOCOLS must list _NET_WM_PING,
    // as Qt's do) on that display, again each interval after an answer.
    // Throws std::runtime_error when the display or the window cannot be
    // used.
    WindowPing(const std::string& display, unsigned long window,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    // Stops pinging; what it saw since it began.
    Answers stop();

private:
    struct Connection;
    void ping();

    std::chrono::milliseconds interval_;
    unsigned long window_;
    std::unique_ptr<Connection> connection_;
    std::atomic<bool> stopping_{false};
    std::vector<double> roundTrips_;
    double waiting_ = 0;
    int pings_ = 0;
    std::thread thread_;
};

} // namespace e2e
