#pragma once

#include <QAbstractButton>
#include <functional>

namespace mpris {

// Hands a call from the bus to the window as one more input. It runs once the
// caller has its answer: a handler may open a modal message box, and the
// caller, often the desktop's shell, must not wait for the user to close it.
// It runs in a turn of the window's own (see window/toolkit/turns.h): while
// another turn waits on the media service or on a message box, it is kept
// and carried out afterwards, in the order it came.
void deliver(QObject& receiver, std::function<void()> input);

// As a click on the button does, so it runs the button's own handler.
void press(QAbstractButton& button);

} // namespace mpris
