#pragma once

#include <string>

namespace mci::detail {

// The bin description the next pipeline ends in: the real output unless a
// test has routed it elsewhere.
std::string audioOutputDescription();

// The child autoaudiosink falls back to when no real output answers.
inline constexpr const char* fallbackSinkName = "fake-audio-sink";

} // namespace mci::detail
