#pragma once

#include <QGuiApplication>

namespace toolkit {

// Shows the busy pointer over the whole application while it lives. Reading a
// folder on a network share or with many thousands of entries can take a
// while, and the pointer tells the user the window has not hung. The pointer
// comes back however the scope is left, by return or by exception.
//
// Keep the scope to the reading itself: a message box opened while the guard
// lives would show the busy pointer too.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    BusyCursor(BusyCursor&&) = delete;
    BusyCursor& operator=(BusyCursor&&) = delete;
};

} // namespace toolkit
