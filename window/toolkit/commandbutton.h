#pragma once

#include "window/toolkit/units.h"

#include <QPushButton>

namespace toolkit {

class Form;

// A push button. click() is emitted once for every activation: mouse, Space,
// the access key (Alt and the letter after "&" in the caption), and Enter or
// Esc when the form has made it its default or cancel button.
//
// The signal hides QAbstractButton::click(); to press the button from code,
// call QAbstractButton::click() explicitly.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    CommandButton(Form& form, const QString& caption, Twips geometry, int tabIndex);

signals:
    void click();

protected:
    bool event(QEvent* event) override;

private:
    void pressed();

    Form& form_;
};

} // namespace toolkit
