#pragma once

#include "mci/mci.h"

namespace playback {

// Tells the user, in the media service's own words, why a command failed.
// Returns once the user has closed the message box.
void showerror(MCIERROR code);

} // namespace playback
