#pragma once

#include "playback/selection.h"

#include <QString>

namespace window {

// Splits a file name at its first dot. A name without a dot is all name and
// no extension, so the two parts still spell the name.
playback::Selection splitAtFirstDot(const QString& fileName);

} // namespace window
