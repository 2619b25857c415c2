/*
 * Builds a text field from twips, names it for screen readers and registers it with its form.
 */
#include "window/toolkit/textbox.h"

#include "window/toolkit/form.h"

namespace toolkit {

TextBox::TextBox(Form& form, Twips geometry, int tabIndex) : QLineEdit(&form) {
    setAccessibleName(QStringLiteral("Text"));
    setGeometry(twipsToPixels(geometry));
    form.addControl(*this, tabIndex);
}

} // namespace toolkit
