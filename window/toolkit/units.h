#pragma once

#include <QRect>

namespace toolkit {

// Layouts are written in twips so that they keep their proportions whatever the
// screen: 15 twips are one pixel at 96 dpi, and Qt scales its device-independent
// pixels for HiDPI screens itself.
constexpr int twipsPerPixel = 15;

// Rounds to the nearest device-independent pixel.
int twipsToPixels(int twips);

struct Twips {
    int left, top, width, height;
};

QRect twipsToPixels(const Twips& twips);

} // namespace toolkit
