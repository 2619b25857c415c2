#pragma once

#include <functional>

namespace toolkit {

// How many background threads may live at once. A reading of a share that
// does not answer keeps its thread in the kernel for as long, and nothing can
// end it; past this many such threads, what would need another is refused
// rather than left to pile up.
inline constexpr int backgroundThreadsAtMost = 64;

// Starts work on a background thread, the only kind the toolkit starts: an
// idle one if there is one, a new one otherwise. The threads are detached,
// so that one stuck in a call that never returns holds up nobody, not even
// the program's exit. False when there is no thread to be had
// (backgroundThreadsAtMost live already, or the system has none to give):
// the work is then not run.
bool startInTheBackground(std::function<void()> work);

} // namespace toolkit
