#include "window/toolkit/form.h"

#include "window/toolkit/icons.h"
#include "window/toolkit/turns.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace toolkit {

namespace {

bool canTakeFocus(const QWidget& control, const QWidget& form) {
    return (control.focusPolicy() & Qt::TabFocus) != 0 && control.isEnabled() &&
           control.isVisibleTo(&form);
}

// Clicks the way a dialog does for its default button: synchronously, so that
// the handler has run when the key event returns.
bool activate(QPushButton* button) {
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

bool isPlainKey(const QKeyEvent& event) {
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Screen readers announce a window by its role "frame" and its caption. Qt
// knows a plain QWidget only as a client area ("filler"), even at the top.
class AccessibleForm : public QAccessibleWidget {
public:
    explicit AccessibleForm(Form* form) : QAccessibleWidget(form, QAccessible::Window) {}
};

// Qt asks the factories installed last first, so this one must come after the
// application's, which are in place once a widget can exist.
QAccessibleInterface* formAsWindow(const QString& /*className*/, QObject* object) {
    auto* form = qobject_cast<Form*>(object);
    if (form == nullptr || !form->isWindow()) {
        return nullptr;
    }
    // Qt's accessibility cache owns the interface and deletes it with the form.
    return std::make_unique<AccessibleForm>(form).release();
}

// Every hint but maximize: a window of fixed size has nothing to grow into.
constexpr Qt::WindowFlags windowFlagsOfForm =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

} // namespace

Form::Form(const QString& caption, int clientWidthTwips, int clientHeightTwips) {
    QAccessible::installFactory(&formAsWindow);
    setWindowFlags(windowFlagsOfForm);
    setWindowTitle(caption);
    setAccessibleName(caption);
    useFallbackIconThemeIfNoneChosen();
    setFixedSize(twipsToPixels(clientWidthTwips), twipsToPixels(clientHeightTwips));
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* /*old*/, QWidget* now) { showDefaultButtonFor(now); });
}

void Form::setDefaultButton(QPushButton& button) {
    if (defaultButton_) {
        defaultButton_->setDefault(false);
    }
    defaultButton_ = &button;
    button.setDefault(true);
}

void Form::setCancelButton(QPushButton& button) {
    cancelButton_ = &button;
}

void Form::addControl(QWidget& control, int tabIndex) {
    controls_.push_back({&control, tabIndex});
}

// The children are painted after the form, in the same pass; the timer fires
// once the whole frame is on its way to the screen.
void Form::paintEvent(QPaintEvent* /*event*/) {
    if (!firstFrameDrawn_) {
        firstFrameDrawn_ = true;
        QTimer::singleShot(0, this, &Form::firstFrameDrawn);
    }
}

void Form::setVisible(bool visible) {
    if (visible && !loaded_) {
        loaded_ = true;
        emit load();
        applyTabOrder();
    }
    QWidget::setVisible(visible);
}

std::vector<QWidget*> Form::focusableControlsInTabOrder() const {
    std::vector<Control> ordered = controls_;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Control& a, const Control& b) { return a.tabIndex < b.tabIndex; });
    std::vector<QWidget*> focusable;
    for (const Control& control : ordered) {
        if (control.widget && (control.widget->focusPolicy() & Qt::TabFocus) != 0) {
            focusable.push_back(control.widget);
        }
    }
    return focusable;
}

void Form::applyTabOrder() {
    const std::vector<QWidget*> chain = focusableControlsInTabOrder();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
    const auto first = std::find_if(chain.begin(), chain.end(), [this](QWidget* control) {
        return canTakeFocus(*control, *this);
    });
    if (first != chain.end()) {
        (*first)->setFocus(Qt::TabFocusReason);
    }
}

// Outside a dialog a push button loses its default look as soon as it loses the
// focus; the form restores it the way a dialog would: the focused push button
// looks like the default, otherwise the default button does.
// The focus is cleared when the focused default button is destroyed, at a time
// when it is no longer a QPushButton but the pointer to it is not yet null, so
// the pointer must not even be read then.
void Form::showDefaultButtonFor(const QWidget* focused) {
    if (focused == nullptr || focused->window() != this || !defaultButton_) {
        return;
    }
    const bool otherButtonFocused =
        qobject_cast<const QPushButton*>(focused) != nullptr && focused != defaultButton_;
    defaultButton_->setDefault(!otherButtonFocused);
}

void Form::keyPressEvent(QKeyEvent* event) {
    if (isPlainKey(*event)) {
        const int key = event->key();
        const bool handled =
            ((key == Qt::Key_Return || key == Qt::Key_Enter) && activate(defaultButton_)) ||
            (key == Qt::Key_Escape && activate(cancelButton_));
        if (handled) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Some window systems offer to maximize any window, whatever its hints (Qt's
// own title bar on Wayland does); the form goes back to its size at once.
void Form::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && isMaximized()) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
    QWidget::changeEvent(event);
}

void Form::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        takeTurn(*this, [this] { emit unload(); });
    }
    event->accept();
}

} // namespace toolkit
