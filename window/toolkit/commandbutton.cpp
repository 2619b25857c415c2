#include "window/toolkit/commandbutton.h"

#include "window/toolkit/form.h"
#include "window/toolkit/turns.h"

#include <QShortcutEvent>

namespace toolkit {

namespace {

// "&&" stands for a literal ampersand; a single "&" marks the access key.
QString withoutAccessKeyMark(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
        }
        plain += caption[i];
    }
    return plain;
}

} // namespace

CommandButton::CommandButton(Form& form, const QString& caption, Twips geometry, int tabIndex)
    : QPushButton(caption, &form), form_(form) {
    // Outside a dialog a focused push button ignores Enter unless it is
    // auto-default; with it, Enter presses the focused button, as users expect.
    setAutoDefault(true);
    setAccessibleName(withoutAccessKeyMark(caption));
    setGeometry(twipsToPixels(geometry));
    connect(this, &QAbstractButton::clicked, this, &CommandButton::pressed);
    form.addControl(*this, tabIndex);
}

// A press by a screen reader, the desktop's media controls or a timer may
// come while another turn waits; it is carried out after that turn. Once the
// form has unloaded, its sound is released for good, and nothing may send it
// another command.
void CommandButton::pressed() {
    takeTurn(*this, [this] {
        if (!form_.unloaded()) {
            emit click();
        }
    });
}

// Qt animates an access key's click: the button is shown pressed for a tenth
// of a second and only then clicked, so Alt+P would sound that much later
// than Enter. The access key clicks at once, as Enter does. An access key
// that several controls share only moves the focus among them, as before.
bool CommandButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (!shortcut->isAmbiguous() && shortcut->key() == this->shortcut()) {
            QAbstractButton::click();
            return true;
        }
    }
    return QPushButton::event(event);
}

} // namespace toolkit
