// Waiting for what another process or thread does, with a limit, since a
// test cannot be told when a child has got somewhere.
#pragma once

#include <chrono>
#include <functional>

namespace audiotest {

// Polls condition until it holds or limit passes; returns its last answer.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace audiotest
