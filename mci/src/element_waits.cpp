#include "mci/src/element_waits.h"

#include "mci/src/worker.h"

#include <memory>
#include <utility>

namespace mci::detail {

using gsthandles::ObjectUnref;
using gsthandles::PipelineRelease;

std::optional<GstStateChangeReturn> setStateBefore(GstElement* element, GstState state,
                                                   Deadline deadline) {
    std::shared_ptr<GstElement> held(GST_ELEMENT(gst_object_ref(element)), ObjectUnref{});
    return answerWithin<GstStateChangeReturn>(
        deadline, [held = std::move(held), state](Handover<GstStateChangeReturn>& handover) {
            handover.give(gst_element_set_state(held.get(), state));
        });
}

void releaseBefore(gsthandles::PipelinePtr pipeline, Deadline deadline) {
    if (!pipeline) {
        return;
    }
    // The worker holds the only reference, so that the release happens in
    // its work, or, if the work is never begun, where its captures go.
    std::shared_ptr<GstElement> owner(pipeline.release(), PipelineRelease{});
    answerWithin<bool>(deadline, [owner = std::move(owner)](Handover<bool>& handover) mutable {
        owner.reset();
        handover.give(true);
    });
}

} // namespace mci::detail
