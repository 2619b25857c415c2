#pragma once

class QWidget;

namespace mpris {

// Shows the window, brings it to the front and gives it the keyboard, as the
// user asked for on the desktop's media controls.
void activate(QWidget& window);

} // namespace mpris
