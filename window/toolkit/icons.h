#pragma once

#include <QIcon>
#include <QMimeType>
#include <QStyle>

// The lists take their icons from the icon theme only after the window's
// first frame (Form::firstFrameDrawn): the first lookup reads the theme's
// index, which costs more than building and drawing the whole window. Until
// then they show transparent stand-ins of the same size, so that nothing
// moves when the icons arrive.

namespace toolkit {

// Picks Adwaita when no desktop has chosen an icon theme, so that the lists
// show folder and file-type icons there too. A theme the desktop (or the
// program) chose is kept.
void useFallbackIconThemeIfNoneChosen();

// The icon theme's icon of that name, else the style's own. The style's icon
// is built only when the theme lacks the name: building it costs as much as
// the lookup.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap styleFallback);

// The icon theme's icon for a file type: its own icon, else its generic one
// (audio-x-generic for every audio type), else the plain file icon.
QIcon fileTypeIcon(const QMimeType& type);

// A transparent icon of the size the view draws its item icons at.
QIcon blankIcon(const QWidget& view);

// The program's own icon, drawn in advance at the sizes window managers ask
// for, so that showing the window needs neither an icon theme nor an SVG
// renderer. It is compiled into the program.
QIcon applicationIcon();

} // namespace toolkit
