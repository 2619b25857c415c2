// Hooks for the service's own tests and benchmarks; never installed and not
// part of the public header, so the player cannot reach them.
#pragma once

#include <string>

namespace mci::testing {

// Routes the sound of devices opened from now on into the given constant
// GStreamer bin description, e.g. "fakesink sync=true" or
// "pulsesink device=capture". An empty description restores the real output.
void setAudioOutput(std::string description);

} // namespace mci::testing
