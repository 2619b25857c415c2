#pragma once

#include <QIcon>
#include <QMimeType>

namespace toolkit {

// Picks Adwaita when no desktop has chosen an icon theme, so that the lists
// show folder and file-type icons there too. A theme the desktop (or the
// program) chose is kept.
void useFallbackIconThemeIfNoneChosen();

// The icon theme's icon for a file type: its own icon, else its generic one
// (audio-x-generic for every audio type), else the plain file icon.
QIcon fileTypeIcon(const QMimeType& type);

} // namespace toolkit
