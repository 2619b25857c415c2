#pragma once

#include <QFont>
#include <QRect>

namespace toolkit {

// Layouts are written in twips (1/1440 inch) for the font they were drawn
// with: an 8-point font on a 96-dpi screen, whose lines are 13 pixels high,
// and where 15 twips make one pixel. A larger desktop font scales every layout
// by as much as its lines are higher than that, so that captions, lines of
// text and list rows keep the room they were drawn with, and the window keeps
// its proportions. A smaller font leaves the layout as drawn. Qt scales the
// device-independent pixels for HiDPI screens itself, after this.
inline constexpr int twipsPerPixelAsDrawn = 15;
inline constexpr int lineHeightAsDrawn = 13;

// How many times larger than drawn a layout is shown in this font; never
// less than 1.
double layoutScale(const QFont& font);

// Twips to the nearest device-independent pixel, for a layout shown in the
// application's font (QGuiApplication::font(), the desktop's font). Needs the
// application object.
int twipsToPixels(int twips);

struct Twips {
    int left, top, width, height;
};

QRect twipsToPixels(const Twips& twips);

} // namespace toolkit
