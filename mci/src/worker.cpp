#include "mci/src/worker.h"

#include <condition_variable>
#include <gst/gst.h>
#include <mutex>

namespace mci::detail {
namespace {

using Job = std::function<void()>;

struct WorkInFlight {
    std::mutex mutex;
    std::condition_variable none;
    std::size_t count = 0;
};

WorkInFlight& workInFlight() {
    static WorkInFlight work;
    return work;
}

void runJob(gpointer data, gpointer /*pool*/) {
    {
        const std::unique_ptr<Job> job(static_cast<Job*>(data));
        (*job)();
    }
    workEnded();
}

// Unlimited, so that threads stuck in calls never keep a job waiting; not
// exclusive, so that its idle threads are GLib's few shared ones.
GThreadPool* workers() {
    static GThreadPool* const pool = g_thread_pool_new(runJob, nullptr, -1, FALSE, nullptr);
    return pool;
}

} // namespace

void workStarted() {
    WorkInFlight& work = workInFlight();
    const std::scoped_lock lock(work.mutex);
    ++work.count;
}

void workEnded() {
    WorkInFlight& work = workInFlight();
    const std::scoped_lock lock(work.mutex);
    if (--work.count == 0) {
        work.none.notify_all();
    }
}

void waitUntilNoWorkInFlight() {
    WorkInFlight& work = workInFlight();
    std::unique_lock lock(work.mutex);
    work.none.wait(lock, [&work] { return work.count == 0; });
}

void runOnWorker(Job job) {
    auto owned = std::make_unique<Job>(std::move(job));
    workStarted();
    GError* error = nullptr;
    if (g_thread_pool_push(workers(), owned.get(), &error) != FALSE) {
        static_cast<void>(owned.release()); // runJob owns it now
        return;
    }
    g_clear_error(&error);
    // No thread to be had: better late than never.
    (*owned)();
    owned.reset();
    workEnded();
}

} // namespace mci::detail
