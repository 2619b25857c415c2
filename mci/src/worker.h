// Work handed to a thread of its own, so that whoever asked for it waits only
// until a deadline. A call into a file system or a sound server can block for
// good (a hung network mount, a stopped server), and nothing interrupts such
// a call; what can be done is to stop waiting for it. Whatever the late work
// still holds then stays with its thread, which releases it once the call
// returns, if it ever does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mci::detail {

template <typename Answer> class Handover {
public:
    // The worker's side. If the caller has stopped waiting, the answer stays
    // with the worker, which releases it on its own thread.
    void give(Answer answer) {
        std::unique_lock lock(mutex_);
        if (abandoned_) {
            lock.unlock();
            return;
        }
        answer_ = std::move(answer);
        changed_.notify_all();
    }

    // The worker has released everything it held.
    void finish() {
        const std::scoped_lock lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // The caller's side: waits until the worker has finished or the deadline
    // has passed, then takes the answer if it was given by then. Without one,
    // the work is abandoned.
    std::optional<Answer> takeBy(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return finished_; });
        if (!answer_) {
            abandoned_ = true;
        }
        return std::exchange(answer_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Answer> answer_;
    bool finished_ = false;
    bool abandoned_ = false;
};

// Work that runs on a thread of its own counts as in flight from before it
// is handed over until it has released everything it held.
void workStarted();
void workEnded();
// Blocks until no work is in flight, however long that takes.
void waitUntilNoWorkInFlight();

// Runs job on a thread of GLib's thread pool: an idle one if there is one, a
// new one otherwise, so that a thread stuck in a call that never returns
// only takes itself out of the pool. Handing a job to an idle thread wakes a
// sleeping thread, which a busy system schedules within microseconds; a new
// thread can wait milliseconds for its first turn.
void runOnWorker(std::function<void()> job);

// Runs work(handover) on a worker and returns what it gave, or nothing if it
// gave nothing by the deadline. The work should give its answer as soon as
// it has one and release what it no longer needs after that: the caller waits
// for the release too, but only until the deadline.
template <typename Answer, typename Work>
std::optional<Answer> answerWithin(std::chrono::steady_clock::time_point deadline, Work work) {
    auto handover = std::make_shared<Handover<Answer>>();
    auto job = std::make_shared<Work>(std::move(work));
    runOnWorker([handover, job] {
        // The work's captures go before finish(), so that a caller that saw
        // it finish sees everything it held released.
        {
            Work owned = std::move(*job);
            owned(*handover);
        }
        handover->finish();
    });
    return handover->takeBy(deadline);
}

} // namespace mci::detail
