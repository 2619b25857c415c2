// The engine answers the commands of the process it is linked into, with no
// module in between: tests and benchmarks see its insides and its faults
// directly.
#include "mci/testing/in_process.h"

#include "mci/mci.h"
#include "mci/src/service.h"
#include "mci/src/worker.h"

#include <gst/gst.h>

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* /*callbackWindow*/) {
    // A process that links the engine in uses GStreamer itself (the tests
    // encode their sound files with it), so it starts GStreamer as any
    // GStreamer program does, knowing every plugin, before the engine would
    // start it with only the plugins of its own chains.
    gst_init(nullptr, nullptr);
    return mci::detail::sendCommand(command, returnString, returnLength);
}

void mci::testing::waitUntilAllWorkHasEnded() {
    mci::detail::waitUntilNoWorkInFlight();
}
