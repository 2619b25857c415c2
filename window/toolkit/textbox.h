#pragma once

#include "window/toolkit/units.h"

#include <QLineEdit>

namespace toolkit {

class Form;

// A single line of text the user can type in; setText() and text() are
// QLineEdit's. It leaves Enter and Esc to the form's default and cancel buttons.
class TextBox : public QLineEdit {
public:
    TextBox(Form& form, Twips geometry, int tabIndex);
};

} // namespace toolkit
