#pragma once

#include "window/toolkit/units.h"

#include <QLabel>

namespace toolkit {

class Form;

// A caption on the form, shown as plain text. With autoSize the label takes the
// size of its caption at the given left and top, growing past the given width
// rather than clipping the caption.
class Label : public QLabel {
public:
    Label(Form& form, const QString& caption, Twips geometry, int tabIndex, bool autoSize);
};

} // namespace toolkit
