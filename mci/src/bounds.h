// How long the engine waits on the world outside, and how much of its work
// may be left waiting there. A bound is far above what a working disk, share
// or sound server takes, so that it is met only when one has stopped
// answering; the caller then goes on, and the work finishes alone (see
// worker.h).
#pragma once

#include <chrono>

namespace mci::detail {

using Deadline = std::chrono::steady_clock::time_point;

// An open, from the name to a sound ready to play. It covers a share's first
// reads, GStreamer's first start (its plugin registry may be on a share as
// slow as the file's) and the output's connection and first stream: an open
// of three seconds on a slow share still succeeds, paid once.
inline constexpr std::chrono::seconds openBound{5};

// play, stop and status, and a device's own changes settled: play may
// restart the output, which waits as long as an open for it.
inline constexpr std::chrono::seconds commandBound = openBound + std::chrono::seconds(1);

// Releasing the pipelines of a close takes milliseconds unless a read or the
// sound server hangs; then the alias is freed anyway.
inline constexpr std::chrono::seconds closeBound{2};

// One request to a sound server before it counts as gone. A stopped server
// (SIGSTOP, a debugger, a machine swapping) accepts connections but never
// answers, and its client waits 30 s for each request, of which a state
// change may make three; a working server takes a few milliseconds.
inline constexpr std::chrono::milliseconds serverAnswerBound{1500};

// How many of the engine's workers may be busy at once, counting those left
// in a call that never returns. A stopped server or a dead share takes one
// worker for each request it leaves unanswered, and keeps it until it
// answers, if it ever does; the commands in flight take a handful. Past this
// many, work waits in the pool's queue for a worker to come back, and its
// caller still goes on at its bound.
inline constexpr unsigned workersAtMost = 64;

inline Deadline serverAnswerDeadline() {
    return std::chrono::steady_clock::now() + serverAnswerBound;
}

} // namespace mci::detail
