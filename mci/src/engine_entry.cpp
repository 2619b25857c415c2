// The module's only way in. Everything else in it, GStreamer's handles and
// the service's own functions, stays hidden, so that nothing of it can bind
// to the program's symbols of the same name or they to it.
#include "engine_entry.h"

MCIERROR svirac_mci_engine_send_string(const char* command, char* returnString,
                                       unsigned returnLength, void* callbackWindow) {
    return mciSendStringA(command, returnString, returnLength, callbackWindow);
}
