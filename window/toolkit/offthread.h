#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace toolkit {

// Runs call on a thread of its own and returns when it has ended, while the
// windows stay alive meanwhile: they repaint, and they answer the window
// system, which marks a window that leaves its pings unanswered for seconds
// as hung. No handler runs meanwhile: keystrokes and clicks made during the
// call are dropped, and a request to close a window is carried out once the
// handler that made the call has returned (after its message box, if it shows
// one). So handlers stay single-threaded, with the call as their only work
// done elsewhere. Use it for calls that may wait on the world outside (a
// network share, a sound server) and that touch no widget. Without an
// application (a program with no window), or off the event thread, the call
// simply runs where it is.
void runWhileTheWindowLives(const std::function<void()>& call);

// Whether a handler may run now: not while a call above holds the handlers
// off, nor while a modal message box is up. Input that comes from outside the
// window system, such as the desktop's media controls, asks before it reaches
// a handler, and is dropped as the window's own would be.
bool handlersMayRun();

template <typename Call> std::invoke_result_t<Call> callWhileTheWindowLives(Call call) {
    std::optional<std::invoke_result_t<Call>> result;
    runWhileTheWindowLives([&result, &call] { result.emplace(call()); });
    return std::move(*result);
}

} // namespace toolkit
