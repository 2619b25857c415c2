#pragma once

#include "mci/mci.h"
#include "playback/selection.h"

#include <QString>

namespace playback {

// Every command names the one device by this alias.
inline constexpr char deviceAlias[] = "mp3muzika";
inline constexpr QChar folderSeparator = u'/';

// Closes whatever plays, opens the chosen file of `folder` and plays it.
// Returns the result of the play command; a failed open shows up there.
MCIERROR playfile(const QString& folder, const Selection& selection);

// Stops the sound; the device stays open, so the next play starts afresh.
MCIERROR stopfile();

// Releases the device at exit.
void closedevice();

// Whether the sound still plays. It may have ended on its own, which the
// service tells nobody, so this asks it.
bool soundplaying();

// The file that playfile opens for this selection in `folder`.
QString chosenfile(const QString& folder, const Selection& selection);

} // namespace playback
