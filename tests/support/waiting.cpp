/*
 * Polls a condition every 20 ms against a steady clock, which changes of the system time do not
 * affect.
 */
#include "tests/support/waiting.h"

#include <thread>

namespace audiotest {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // One last look, since the condition may have come true during the sleep.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace audiotest
