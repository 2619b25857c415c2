// The engine's GStreamer debug category, "svirac-mci": which chain a file got
// and why, each verdict, and the text of every error a pipeline raised. It is
// silent unless GST_DEBUG names it, as GStreamer's own categories are:
//   GST_DEBUG=svirac-mci:5 svirac
#pragma once

#include "mci/mci.h"

#include <gst/gst.h>
#include <string>

GST_DEBUG_CATEGORY_EXTERN(svirac_mci_debug);

namespace mci::detail {

// Registers the category; call once GStreamer is initialised.
void initializeDebugCategory();

// The code's text, for the log.
std::string textOf(MCIERROR code);

} // namespace mci::detail
