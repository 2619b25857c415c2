#pragma once

#include <QString>

namespace playback {

// The file the user chose, split at the first dot of its name. Joined again,
// the two parts always spell the whole name.
struct Selection {
    QString imefajla;        // the name up to, not including, its first "."
    QString ekstenzijafajla; // the rest of the name from that dot on
};

} // namespace playback
