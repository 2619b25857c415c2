#pragma once

#include <QObject>
#include <functional>

namespace toolkit {

// How what a reading, a folder's watch or the mount table finds reaches the
// object that tells of it, on the event thread: the window takes each piece
// in a turn of its own (toolkit/turns.h), so that none lands in the middle of
// a handler that waits. Whoever delivers drops the work when its receiver has
// gone by the time it would run. The disk code leaves the how to its users,
// so that it needs nothing of the widgets.
using Delivery = std::function<void(QObject& receiver, std::function<void()> work)>;

} // namespace toolkit
