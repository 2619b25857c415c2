#include "mci/src/worker.h"

#include <gst/gst.h>

namespace mci::detail {
namespace {

using Job = std::function<void()>;

void jobStarted() {
    auto& jobs = jobsInFlight();
    const std::scoped_lock lock(jobs.mutex);
    ++jobs.count;
}

void jobEnded() {
    auto& jobs = jobsInFlight();
    {
        const std::scoped_lock lock(jobs.mutex);
        --jobs.count;
    }
    jobs.ended.notify_all();
}

// The job, and with it everything it captured, goes before it counts as
// ended.
void runJob(gpointer data, gpointer /*pool*/) {
    {
        const std::unique_ptr<Job> job(static_cast<Job*>(data));
        (*job)();
    }
    jobEnded();
}

// The only threads of the engine's own. One stuck in a call that never
// returns (a read on a hung mount, a request to a stopped server) stays
// there: nothing can end it, and nothing waits for it, not even the
// program's exit, since the pool is never freed. It only takes itself out of
// the pool, and no more than workersAtMost can be taken so. Not exclusive,
// so that its idle threads are GLib's few shared ones.
GThreadPool* workers() {
    static GThreadPool* const pool =
        g_thread_pool_new(runJob, nullptr, static_cast<gint>(workersAtMost), FALSE, nullptr);
    return pool;
}

} // namespace

JobsInFlight& jobsInFlight() {
    static JobsInFlight jobs;
    return jobs;
}

void runOnWorker(Job job) {
    jobStarted();
    auto owned = std::make_unique<Job>(std::move(job));
    GError* error = nullptr;
    // The job is queued even when no new thread could be had; a worker that
    // comes back, or the next one started, takes it.
    g_thread_pool_push(workers(), owned.release(), &error);
    g_clear_error(&error);
}

} // namespace mci::detail
