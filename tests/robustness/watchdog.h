// A command that never returns cannot be failed from the thread it blocks, so
// a watchdog names it and ends the test process instead of letting it hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace robustness {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Marks what runs from now on until the guard goes away.
    class Guard {
    public:
        Guard(Watchdog& watchdog, std::string activity);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Watchdog& watchdog_;
    };

private:
    void watch(const std::stop_token& stop);

    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::string> activity_;
    std::chrono::steady_clock::time_point since_;
    std::jthread thread_;
};

} // namespace robustness
