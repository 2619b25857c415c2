#include "mci/src/bounded_wait.h"

#include "mci/src/worker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace mci::detail {

using gsthandles::ObjectUnref;
using gsthandles::PipelineRelease;

namespace {

// Either the caller sees the work finished, or the worker sees the caller
// gone: never both, never neither.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool callerGone = false;
};

} // namespace

bool finishesBefore(const std::function<void()>& work, Deadline deadline,
                    const std::function<void()>& afterLate) {
    auto rendezvous = std::make_shared<Rendezvous>();
    workStarted();
    std::thread worker([rendezvous, work = work, afterLate = afterLate]() mutable {
        {
            // What the work holds goes before it counts as ended.
            const std::function<void()> owned = std::move(work);
            const std::function<void()> cleanUp = std::move(afterLate);
            owned();
            bool late = false;
            {
                const std::scoped_lock lock(rendezvous->mutex);
                rendezvous->done = true;
                late = rendezvous->callerGone;
            }
            rendezvous->finished.notify_all();
            if (late && cleanUp) {
                cleanUp();
            }
        }
        workEnded();
    });
    bool inTime = false;
    {
        std::unique_lock lock(rendezvous->mutex);
        inTime = rendezvous->finished.wait_until(lock, deadline, [&] { return rendezvous->done; });
        rendezvous->callerGone = !inTime;
    }
    if (inTime) {
        worker.join();
    } else {
        worker.detach();
    }
    return inTime;
}

std::optional<GstStateChangeReturn> setStateBefore(GstElement* element, GstState state,
                                                   Deadline deadline) {
    const std::shared_ptr<GstElement> held(GST_ELEMENT(gst_object_ref(element)), ObjectUnref{});
    auto result = std::make_shared<GstStateChangeReturn>(GST_STATE_CHANGE_FAILURE);
    if (!finishesBefore(
            [held, state, result] { *result = gst_element_set_state(held.get(), state); },
            deadline)) {
        return std::nullopt;
    }
    return *result;
}

void releaseBefore(gsthandles::PipelinePtr pipeline, Deadline deadline) {
    if (!pipeline) {
        return;
    }
    std::shared_ptr<GstElement> owner(pipeline.release(), PipelineRelease{});
    // The worker must hold the last reference, so that the release happens
    // in its work rather than whenever the last copy of the work goes.
    auto handedOver = std::make_shared<std::shared_ptr<GstElement>>(std::move(owner));
    finishesBefore([handedOver] { handedOver->reset(); }, deadline);
}

} // namespace mci::detail
