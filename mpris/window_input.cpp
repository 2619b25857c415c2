/*
 * Posts an input to the receiver's event loop, to run there as a turn; Qt drops it if the receiver
 * is destroyed first.
 */
#include "mpris/window_input.h"

#include "window/toolkit/turns.h"

namespace mpris {

void deliver(QObject& receiver, std::function<void()> input) {
    QMetaObject::invokeMethod(
        &receiver, [&receiver, input = std::move(input)] { toolkit::takeTurn(receiver, input); },
        Qt::QueuedConnection);
}

void press(QAbstractButton& button) {
    deliver(button, [&button] { button.click(); });
}

} // namespace mpris
