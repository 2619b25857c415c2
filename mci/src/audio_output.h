// The element a pipeline's sound goes to.
#pragma once

#include "mci/gst/handles.h"
#include "mci/src/bounds.h"

#include <string>

namespace mci::detail {

// The output for a new pipeline playing a file that sound servers show as
// shownName: the route's when one is set (see output_route.h), otherwise the
// first sound server or card that answers, already connected (READY).
// Nothing when none answers by the deadline.
gsthandles::ElementPtr makeAudioOutput(const std::string& shownName, Deadline deadline);

// Whether sound was decoded and came to the converters in front of the
// output, but the output has not taken it: its sound server has not yet
// told which formats it plays or made the stream to play them.
bool outputHoldsUpTheSound(GstElement* output, GstElement* firstConverter);

// Whether the output plays no format at all, as a sound server without any
// sound device answers; or its server does not answer in time. The decoder
// then reports a format it could not hand on, as if the file were broken.
bool outputTakesNoFormat(GstElement* output);

} // namespace mci::detail
