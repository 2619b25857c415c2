// Where the sound goes instead of to a sound server, for a program that
// links the engine in and hears what it plays itself (mci/testing). The
// player never sets a route: its sound always goes where makeAudioOutput
// finds a server or card.
#pragma once

#include "mci/gst/handles.h"

#include <functional>

namespace mci::detail {

// Makes the output for one new pipeline; nothing when it cannot.
using OutputRoute = std::function<gsthandles::ElementPtr()>;

// Routes the sound of devices opened from now on; an empty route gives them
// the real output again.
void setOutputRoute(OutputRoute route);

// The route set last, or an empty one.
OutputRoute outputRoute();

} // namespace mci::detail
