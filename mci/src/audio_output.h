// The element a pipeline's sound goes to.
#pragma once

#include "mci/gst/handles.h"
#include "mci/src/bounded_wait.h"

#include <string>

namespace mci::detail {

// The output for a new pipeline playing the named file: a test's route when
// one is set, otherwise the first sound server or card that answers, already
// connected (READY). Nothing when none answers by the deadline.
gsthandles::ElementPtr makeAudioOutput(const std::string& path, Deadline deadline);

// Whether the sound has reached the output without the output taking it:
// its sound server has not yet made the stream to play it into.
bool outputHoldsUpTheSound(GstElement* output, GstElement* lastBeforeOutput);

} // namespace mci::detail
