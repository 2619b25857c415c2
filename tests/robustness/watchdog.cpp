/*
 * A background thread polls one shared activity and its start time under a mutex, and aborts the
 * whole process once that activity has outlasted the limit. Guards fill the slot on construction
 * and empty it on destruction; while it is empty, no time counts.
 */
#include "tests/robustness/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace robustness {

Watchdog::Watchdog(std::chrono::seconds limit)
    : limit_(limit), thread_([this](const std::stop_token& stop) { watch(stop); }) {}

Watchdog::~Watchdog() {
    // The stop request also ends the wait in watch(); thread_, declared last, is then joined
    // before the mutex and condition are destroyed.
    thread_.request_stop();
}

void Watchdog::watch(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (activity_ && std::chrono::steady_clock::now() - since_ > limit_) {
            std::fprintf(stderr, "HANG: still running after %lld s: %s\n",
                         static_cast<long long>(limit_.count()), activity_->c_str());
            std::fflush(stderr);
            std::abort();
        }
        // Waiting releases the mutex so guards can get in. The predicate is never true, so only a
        // stop request cuts the 200 ms short.
        changed_.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
    }
}

Watchdog::Guard::Guard(Watchdog& watchdog, std::string activity) : watchdog_(watchdog) {
    const std::scoped_lock lock(watchdog_.mutex_);
    watchdog_.activity_ = std::move(activity);
    watchdog_.since_ = std::chrono::steady_clock::now();
}

Watchdog::Guard::~Guard() {
    const std::scoped_lock lock(watchdog_.mutex_);
    watchdog_.activity_.reset();
}

} // namespace robustness
