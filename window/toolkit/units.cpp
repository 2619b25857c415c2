#include "window/toolkit/units.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QtMath>
#include <algorithm>

namespace toolkit {

// A line takes whole pixels: a label of this font is as high as its line,
// rounded up.
double layoutScale(const QFont& font) {
    const double lineHeight = std::ceil(QFontMetricsF(font).height());
    return std::max(1.0, lineHeight / lineHeightAsDrawn);
}

int twipsToPixels(int twips) {
    const double scale = layoutScale(QGuiApplication::font());
    return qRound(static_cast<double>(twips) * scale / twipsPerPixelAsDrawn);
}

// The far edges are rounded rather than the sizes, so that controls drawn side
// by side stay side by side.
QRect twipsToPixels(const Twips& twips) {
    const int left = twipsToPixels(twips.left);
    const int top = twipsToPixels(twips.top);
    return {left, top, twipsToPixels(twips.left + twips.width) - left,
            twipsToPixels(twips.top + twips.height) - top};
}

} // namespace toolkit
