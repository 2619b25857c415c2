#include "mpris/window_input.h"

#include "window/toolkit/offthread.h"

namespace mpris {

void deliver(QObject& receiver, std::function<void()> input) {
    QMetaObject::invokeMethod(
        &receiver,
        [input = std::move(input)] {
            if (toolkit::handlersMayRun()) {
                input();
            }
        },
        Qt::QueuedConnection);
}

void press(QAbstractButton& button) {
    deliver(button, [&button] { button.click(); });
}

} // namespace mpris
