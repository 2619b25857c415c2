#pragma once

#include <QObject>
#include <cstddef>
#include <functional>

namespace toolkit {

// The window's work is done in turns, one at a time, each to its end on the
// event thread: the handler of a click or a key, a list taking what its
// reading found, a close request. A turn may wait, for a call off the
// window's thread (see toolkit/offthread.h) or for the user to close a
// message box (toolkit/msgbox.h). Meanwhile the window repaints, answers the
// window system and is read by screen readers, but no other turn begins:
// what arrives that would start one is kept, in order, and each runs as a
// turn of its own once the turns before it have ended.
//
// Which arrivals are kept, dropped or answered at once is decided in one
// place, turns.cpp.
//
// Everything here is for the event thread only.

// Runs work now, as a turn or as part of the turn under way; while a turn
// waits, or while turns kept from before have yet to run, keeps it for its
// turn. Work whose receiver has gone by then is dropped.
void takeTurn(QObject& receiver, std::function<void()> work);

// How many turns are kept, waiting to run: for diagnostics and tests.
std::size_t turnsKept();
// Of them, those kept for this receiver.
std::size_t turnsKeptFor(const QObject& receiver);

// While one lives, the turn under way waits: work that arrives is kept.
class TurnWait {
public:
    enum class Input {
        // Keystrokes and clicks are dropped, as a busy program's are,
        // rather than kept for whatever the turn shows next; the busy
        // pointer shows once the wait has lasted a moment.
        dropped,
        // They reach the modal box the turn waits on, as always.
        toTheBox,
    };

    explicit TurnWait(Input input);
    ~TurnWait();
    TurnWait(const TurnWait&) = delete;
    TurnWait& operator=(const TurnWait&) = delete;

private:
    Input input_;
};

} // namespace toolkit
