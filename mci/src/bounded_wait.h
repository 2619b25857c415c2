// Waits on the outside world that keep to a bound. A sound server that is
// stopped (SIGSTOP, a debugger, a machine swapping) accepts connections but
// never answers; the sound client then waits up to 30 s for each request,
// and a pipeline's state change may make three. Such a change runs on a
// worker (worker.h), and the caller goes on when the bound has passed; the
// change finishes, and releases what it holds, whenever the server answers.
#pragma once

#include "mci/gst/handles.h"

#include <chrono>
#include <functional>
#include <gst/gst.h>
#include <optional>

namespace mci::detail {

using Deadline = std::chrono::steady_clock::time_point;

// How long a sound server may take to answer one request before it counts
// as gone: far above the few milliseconds a working one takes.
inline constexpr std::chrono::milliseconds serverAnswerBound{1500};

inline Deadline serverAnswerDeadline() {
    return std::chrono::steady_clock::now() + serverAnswerBound;
}

// Runs work on a worker and waits for it until the deadline.
// True when it finished in time. Otherwise it goes on alone, and afterLate
// runs on its thread once it is done, to let go of what the caller gave up.
bool finishesBefore(const std::function<void()>& work, Deadline deadline,
                    const std::function<void()>& afterLate = {});

// gst_element_set_state within the deadline; nothing when no answer came in
// time. A late change goes on holding its own reference to the element.
std::optional<GstStateChangeReturn> setStateBefore(GstElement* element, GstState state,
                                                   Deadline deadline);

// Releases a pipeline as its handle does, waiting until the deadline at most.
void releaseBefore(gsthandles::PipelinePtr pipeline, Deadline deadline);

} // namespace mci::detail
