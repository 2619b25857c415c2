// Work handed to a worker thread, so that whoever asked for it waits only
// until a deadline. A call into a file system or a sound server can block for
// good (a hung network mount, a stopped server), and nothing interrupts such
// a call; what can be done is to stop waiting for it. Whatever the late work
// still holds then stays with its thread, which releases it once the call
// returns, if it ever does: the caller never frees what the work may use.
//
// Every wait of the engine's on the world outside goes through answerWithin:
// the service's commands, and inside them the devices' state changes and
// their questions to the sound output.
#pragma once

#include "mci/src/bounds.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mci::detail {

// Between a caller and its work: either the caller takes the answer by its
// deadline, or the work learns that the caller has gone; never both, never
// neither.
template <typename Answer> class Handover {
public:
    // The work's side. False when the caller has stopped waiting: the answer
    // then stays with the work, which releases it on its own thread, and
    // undoes there whatever the caller will now never undo.
    bool give(Answer answer) {
        std::unique_lock lock(mutex_);
        if (abandoned_) {
            lock.unlock();
            return false;
        }
        answer_ = std::move(answer);
        changed_.notify_all();
        return true;
    }

    bool callerWaits() {
        const std::scoped_lock lock(mutex_);
        return !abandoned_;
    }

    // The work has released everything it held.
    void finish() {
        const std::scoped_lock lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // The caller's side: waits until the work has finished or the deadline
    // has passed, then takes the answer if it was given by then. Without one,
    // the work is abandoned.
    std::optional<Answer> takeBy(Deadline deadline) {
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

// Runs job on a worker: an idle one if there is one, a new one otherwise,
// up to workersAtMost (bounds.h); beyond that it waits for a worker to come
// back. Handing a job to an idle thread wakes a sleeping thread, which a busy
// system schedules within microseconds; a new thread can wait milliseconds
// for its first turn. Everything the engine does in the background goes
// through here.
void runOnWorker(std::function<void()> job);

// The jobs handed to runOnWorker that have not yet ended, with all they held
// released: what a test waits for before it looks for leaks
// (mci::testing::waitUntilAllWorkHasEnded).
struct JobsInFlight {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0; // under mutex
};
JobsInFlight& jobsInFlight();

// Runs work(handover) on a worker and returns what it gave, or nothing if it
// gave nothing by the deadline. The work should give its answer as soon as
// it has one and release what it no longer needs after that: the caller waits
// for the release too, but only until the deadline. Work whose caller has
// given up before a worker took it (every worker was taken) is not begun;
// what it holds is released on the worker all the same.
template <typename Answer, typename Work>
std::optional<Answer> answerWithin(Deadline deadline, Work work) {
    auto handover = std::make_shared<Handover<Answer>>();
    // The worker's alone, so that nothing of it is released on the caller's
    // thread.
    auto job = std::make_shared<Work>(std::move(work));
    runOnWorker([handover, job = std::move(job)]() mutable {
        // The work's captures go before finish(), so that a caller that saw
        // it finish sees everything it held released.
        {
            const std::shared_ptr<Work> owned = std::exchange(job, nullptr);
            if (owned && handover->callerWaits()) {
                (*owned)(*handover);
            }
        }
        handover->finish();
    });
    return handover->takeBy(deadline);
}

} // namespace mci::detail
