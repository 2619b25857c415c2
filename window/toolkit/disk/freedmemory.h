#pragma once

#include <QtGlobal>

namespace toolkit {

// A list of this many names or more leaves enough freed memory behind to be
// worth giving back.
inline constexpr qsizetype namesWorthGivingBack = 10000;

// Gives the memory the program has freed back to the system, from a
// background thread (background.h). A reading's many small allocations,
// freed, stay with the program (in its reading thread's heap, or in holes of
// the window's) until they are given back; a folder of a million names
// leaves 200 MB so.
void giveBackFreedMemory();

// The same, on this thread.
void giveBackFreedMemoryHere();

} // namespace toolkit
