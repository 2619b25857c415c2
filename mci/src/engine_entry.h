// What the sound engine module and the loader in the program agree on: the
// functions the module exports, found by name at run time.
#pragma once

#include "mci/mci.h"

extern "C" {

// mciSendStringA of the service inside the module.
[[gnu::visibility("default")]] MCIERROR svirac_mci_engine_send_string(const char* command,
                                                                      char* returnString,
                                                                      unsigned returnLength,
                                                                      void* callbackWindow);

// mciSetModeListener of the service inside the module.
[[gnu::visibility("default")]] void svirac_mci_engine_set_mode_listener(MCIMODELISTENER listener,
                                                                        void* context);
}

namespace mci::detail {

inline constexpr const char* engineEntryName = "svirac_mci_engine_send_string";
using EngineEntry = decltype(&svirac_mci_engine_send_string);
inline constexpr const char* engineListenerEntryName = "svirac_mci_engine_set_mode_listener";
using EngineListenerEntry = decltype(&svirac_mci_engine_set_mode_listener);

} // namespace mci::detail
