// The module's only ways in. Everything else in it, GStreamer's handles and
// the service's own functions, stays hidden, so that nothing of it can bind
// to the program's symbols of the same name or they to it.
#include "mci/src/engine_entry.h"

#include "mci/src/mode_listener.h"
#include "mci/src/service.h"

MCIERROR svirac_mci_engine_send_string(const char* command, char* returnString,
                                       unsigned returnLength, void* /*callbackWindow*/) {
    return mci::detail::sendCommand(command, returnString, returnLength);
}

void svirac_mci_engine_set_mode_listener(MCIMODELISTENER listener, void* context) {
    mci::detail::setModeListener(listener, context);
}
