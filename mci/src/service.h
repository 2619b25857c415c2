// The service's own entry: what every command gets, whichever way it came in
// (the module's exported function in the program, the in-process entry in
// tests). It is deliberately not called mciSendStringA: a program holds one
// definition of that, the one it chose to link.
#pragma once

#include "mci/mci.h"

namespace mci::detail {

MCIERROR sendCommand(const char* command, char* returnString, unsigned returnLength);

} // namespace mci::detail
