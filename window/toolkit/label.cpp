/*
 * Builds a caption label from twips and registers it with its form.
 */
#include "window/toolkit/label.h"

#include "window/toolkit/form.h"

namespace toolkit {

Label::Label(Form& form, const QString& caption, Twips geometry, int tabIndex, bool autoSize)
    : QLabel(caption, &form) {
    setTextFormat(Qt::PlainText);
    setAccessibleName(caption);
    setGeometry(twipsToPixels(geometry));
    // Comes after setGeometry(), since it keeps the position but replaces the size.
    if (autoSize) {
        adjustSize();
    }
    form.addControl(*this, tabIndex);
}

} // namespace toolkit
