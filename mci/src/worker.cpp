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

// Unlimited, so that threads stuck in calls never keep a job waiting; not
// exclusive, so that its idle threads are GLib's few shared ones.
GThreadPool* workers() {
    static GThreadPool* const pool = g_thread_pool_new(runJob, nullptr, -1, FALSE, nullptr);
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
    if (g_thread_pool_push(workers(), owned.get(), &error) != FALSE) {
        static_cast<void>(owned.release()); // runJob owns it now
        return;
    }
    g_clear_error(&error);
    // No thread to be had: better late than never.
    runJob(owned.release(), nullptr);
}

} // namespace mci::detail
