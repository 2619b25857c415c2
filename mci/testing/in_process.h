// The engine linked into the process that uses it, for the service's tests,
// the fuzz targets and the benchmarks: linking svirac_mci_in_process gives
// them mciSendStringA and mciSetModeListener, answered by the engine
// directly, and the hooks below. The player never links it; it reaches the
// engine through its module.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mci::testing {

// Routes the sound of devices opened from now on into the given constant
// GStreamer bin description, e.g. "fakesink sync=true" or
// "pulsesink device=capture". An empty description restores the real output.
void setAudioOutput(std::string description);

// Shows every command, on the thread that sends it, before the engine takes
// it; an empty function shows no more. Once this returns, the observer it
// replaced is no longer running.
void observeCommands(std::function<void(std::string_view command)> observer);

// Blocks until every piece of work the engine started in the background has
// ended and let go of what it held: a release after close, a state change or
// an answer that came after its bound, an output put back after a late
// connect. A command may return while such work goes on; a leak check made
// meanwhile takes what it holds for lost, or misses what it loses. Call it
// after the last command of a case, where nothing can hang for good (a call
// into a hung share keeps it waiting as long).
void waitUntilAllWorkHasEnded();

} // namespace mci::testing
