#include "window/toolkit/units.h"

#include <QtMath>

namespace toolkit {

int twipsToPixels(int twips) {
    return qRound(static_cast<double>(twips) / twipsPerPixel);
}

QRect twipsToPixels(const Twips& twips) {
    return {twipsToPixels(twips.left), twipsToPixels(twips.top), twipsToPixels(twips.width),
            twipsToPixels(twips.height)};
}

} // namespace toolkit
