// The engine linked into the process that uses it, for the service's tests,
// the fuzz targets and the benchmarks: linking svirac_mci_in_process gives
// them mciSendStringA, answered by the engine directly, and the hooks below.
// The player never links it; it reaches the engine through its module.
#pragma once

#include <string>

namespace mci::testing {

// Routes the sound of devices opened from now on into the given constant
// GStreamer bin description, e.g. "fakesink sync=true" or
// "pulsesink device=capture". An empty description restores the real output.
void setAudioOutput(std::string description);

// Blocks until every piece of work the engine has started has finished and
// let go of what it held: a command answered past its bound, a pipeline
// released in the background, a state change left to a sound server that
// answered late. A leak check made sooner would see work in flight.
void waitUntilAllWorkHasEnded();

} // namespace mci::testing
