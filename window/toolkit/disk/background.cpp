#include "window/toolkit/disk/background.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace toolkit {
namespace {

using Work = std::function<void()>;

// A thread left idle waits this long for more work before it ends: an idle
// thread wakes within microseconds even on a busy machine, where a new one
// may wait milliseconds for its first turn.
constexpr std::chrono::seconds idleLinger{30};

// The process's background threads. Never destroyed: a detached thread may
// still wait on it while the program exits.
struct Threads {
    std::mutex mutex;
    std::condition_variable workCame;
    std::deque<Work> waiting; // handed to idle threads, not yet taken
    int live = 0;             // started and not ended, idle or not
    std::size_t idle = 0;
};

Threads& threads() {
    static Threads* const instance = std::make_unique<Threads>().release();
    return *instance;
}

int niceness() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// The next work, or nothing once the thread has been idle long enough.
Work nextWork(Threads& all) {
    std::unique_lock lock(all.mutex);
    ++all.idle;
    all.workCame.wait_for(lock, idleLinger, [&all] { return !all.waiting.empty(); });
    --all.idle;
    if (all.waiting.empty()) {
        --all.live;
        return {};
    }
    Work work = std::move(all.waiting.front());
    all.waiting.pop_front();
    return work;
}

// Work that lowered its thread's priority (a reading, which gives the
// window's thread precedence) leaves a thread that cannot raise it again:
// that thread ends instead of serving what comes next.
void serve(Work first) {
    Threads& all = threads();
    const int startedAt = niceness();
    for (Work work = std::move(first); work; work = nextWork(all)) {
        std::exchange(work, {})();
        if (niceness() != startedAt) {
            const std::scoped_lock lock(all.mutex);
            --all.live;
            return;
        }
    }
}

bool startThread(Threads& all, Work work) {
    try {
        std::thread(serve, std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        const std::scoped_lock lock(all.mutex);
        --all.live;
        return false;
    }
}

} // namespace

bool startInTheBackground(Work work) {
    Threads& all = threads();
    {
        const std::scoped_lock lock(all.mutex);
        if (all.idle > all.waiting.size()) {
            all.waiting.push_back(std::move(work));
            all.workCame.notify_one();
            return true;
        }
        if (all.live >= backgroundThreadsAtMost) {
            return false;
        }
        ++all.live;
    }
    return startThread(all, std::move(work));
}

} // namespace toolkit
