// A pipeline's changes of state within a bound, on a worker (worker.h): the
// sound client waits for its server, and a stopped one never answers; a
// source waits for its share, and a dead one never answers. The caller goes
// on at the deadline; the change finishes, and releases what it holds,
// whenever the server or the share answers.
#pragma once

#include "mci/gst/handles.h"
#include "mci/src/bounds.h"

#include <gst/gst.h>
#include <optional>

namespace mci::detail {

// gst_element_set_state within the deadline; nothing when no answer came in
// time. A late change goes on holding its own reference to the element.
std::optional<GstStateChangeReturn> setStateBefore(GstElement* element, GstState state,
                                                   Deadline deadline);

// Releases a pipeline as its handle does, waiting until the deadline at most.
void releaseBefore(gsthandles::PipelinePtr pipeline, Deadline deadline);

} // namespace mci::detail
