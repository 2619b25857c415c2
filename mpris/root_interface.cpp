#include "mpris/root_interface.h"

#include "mpris/window_activation.h"
#include "mpris/window_input.h"
#include "window/form1.h"

namespace mpris {

RootInterface::RootInterface(QObject& object, window::Form1& form)
    : QDBusAbstractAdaptor(&object), form_(form) {}

void RootInterface::Raise() {
    activate(form_);
}

// The same close as the title bar's button: the unload handler releases the
// sound, and the program ends with the window.
void RootInterface::Quit() {
    deliver(form_, [this] { form_.close(); });
}

} // namespace mpris
