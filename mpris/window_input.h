#pragma once

#include <QAbstractButton>
#include <functional>

namespace mpris {

// Hands a call from the bus to the window as one more input. It runs once the
// caller has its answer: a handler may open a modal message box, and the
// caller, often the desktop's shell, must not wait for the user to close it.
// While such a box is open, or a handler waits on the media service, the
// window takes no input, and none from the bus either.
void deliver(QObject& receiver, std::function<void()> input);

// As a click on the button does, so it runs the button's own handler.
void press(QAbstractButton& button);

} // namespace mpris
