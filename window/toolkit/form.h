#pragma once

#include "window/toolkit/units.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <vector>

namespace toolkit {

// A top-level window whose client area has a fixed size and whose controls are
// placed in twips, scaled to the desktop's font (see toolkit/units.h). It cannot
// be resized or maximized, and screen readers see it as a frame named by its
// caption. Controls are its children and register themselves with it,
// so that the form can order keyboard focus by their tab indices.
//
// Declare the form before its controls (or derive from it), so that the
// controls are destroyed first.
class Form : public QWidget {
    Q_OBJECT
public:
    Form(const QString& caption, int clientWidthTwips, int clientHeightTwips);

    // Enter and Return activate the default button, unless the focus is on
    // another push button, which then takes the key itself.
    void setDefaultButton(QPushButton& button);
    // Esc activates the cancel button.
    void setCancelButton(QPushButton& button);

    // Called by every control's constructor. Equal tab indices keep the order
    // of registration.
    void addControl(QWidget& control, int tabIndex);

    // After unload(): the form is closed for good.
    bool unloaded() const { return unloaded_; }

    // The first time the form is shown it emits load() first, then chains the
    // focus through the controls by ascending tab index and gives it to the
    // first one that can take it.
    void setVisible(bool visible) override;

signals:
    void load();
    // Once, right after the window's first frame has been drawn. Images wait
    // for it (see toolkit/icons.h): the window shows sooner without them.
    void firstFrameDrawn();
    // The user closed the window. Closing is never refused.
    void unload();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Control {
        QPointer<QWidget> widget;
        int tabIndex = 0;
    };

    std::vector<QWidget*> focusableControlsInTabOrder() const;
    void applyTabOrder();
    void showDefaultButtonFor(const QWidget* focused);

    std::vector<Control> controls_;
    QPointer<QPushButton> defaultButton_;
    QPointer<QPushButton> cancelButton_;
    bool loaded_ = false;
    bool firstFrameDrawn_ = false;
    bool unloaded_ = false;
};

} // namespace toolkit
