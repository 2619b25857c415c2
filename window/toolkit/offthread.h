#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace toolkit {

// Runs call on a background thread (toolkit/disk/background.h) and returns
// when it has ended, while the windows stay alive meanwhile: they repaint,
// and they answer the window system, which marks a window that leaves its
// pings unanswered for seconds as hung. The turn that made the call waits for
// it (see toolkit/turns.h): no other turn runs meanwhile, keystrokes and
// clicks are dropped, and what else arrives is kept for after it. So handlers
// stay single-threaded, with the call as their only work done elsewhere. Use
// it for calls that may wait on the world outside (a network share, a sound
// server) and that touch no widget. Without an application (a program with
// no window), off the event thread, or with no background thread to be had,
// the call simply runs where it is.
void runWhileTheWindowLives(const std::function<void()>& call);

template <typename Call> std::invoke_result_t<Call> callWhileTheWindowLives(Call call) {
    std::optional<std::invoke_result_t<Call>> result;
    runWhileTheWindowLives([&result, &call] { result.emplace(call()); });
    return std::move(*result);
}

} // namespace toolkit
