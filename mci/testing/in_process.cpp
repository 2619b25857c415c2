// The engine answers the commands of the process it is linked into, with no
// module in between: tests and benchmarks see its insides and its faults
// directly.
#include "mci/mci.h"
#include "mci/src/service.h"

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* /*callbackWindow*/) {
    return mci::detail::sendCommand(command, returnString, returnLength);
}
