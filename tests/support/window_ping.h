// Whether a window answers while its program works: the window manager's
// question, _NET_WM_PING, sent to the window again and again from outside.
// A desktop marks a window that takes seconds to answer as not responding.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace e2e {

struct PingRecord {
    int answered = 0;
    // The longest wait for an answer, counting a ping still unanswered at
    // the end with its wait so far.
    std::chrono::milliseconds longestWait{0};
};

class WindowPinger {
public:
    // Pings the window (an id as xdotool prints it) on the X display, one
    // ping at a time, the next one interval after each answer, from a thread
    // of its own. Throws std::runtime_error if the window takes no pings.
    WindowPinger(const std::string& display, const std::string& window,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    ~WindowPinger();
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    // Stops pinging and tells how the window answered.
    PingRecord stop();

private:
    struct Connection;
    void ping(const std::stop_token& stop);

    std::unique_ptr<Connection> connection_;
    std::chrono::milliseconds interval_;
    PingRecord record_;
    std::jthread thread_;
};

} // namespace e2e
