// Who is told when a device's mode changes without a command (see
// mciSetModeListener in mci/mci.h).
#pragma once

#include "mci/mci.h"

namespace mci::detail {

void setModeListener(MCIMODELISTENER listener, void* context);

// Tells the listener, if there is one. Called on GStreamer's threads, with
// none of the service's own locks held.
void tellModeChanged();

} // namespace mci::detail
