// What captured samples hold: where sound starts, which tone it is, its
// stretches and loudness, and whether it ends in silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audiotest {

// Samples at or below this magnitude count as silence.
inline constexpr int silenceThreshold = 64;

// Index of the first sample louder than silence, or samples.size().
std::size_t soundStart(std::span<const std::int16_t> samples);

// Frequency of the strongest tone in up to one second of sound after its
// start, within a fraction of a hertz; 0 when less than 0.1 s is heard.
double dominantFrequency(std::span<const std::int16_t> samples, int sampleRate);

// The stretches of sound in samples, apart where silence of a fiftieth of a
// second or more lies between them, each from its first sound on.
std::vector<std::span<const std::int16_t>> stretchesOfSound(std::span<const std::int16_t> samples,
                                                            int sampleRate);

double rms(std::span<const std::int16_t> samples);

// Whether something was captured from that time on and all of it is silence.
bool isSilentFrom(std::span<const std::int16_t> samples, int sampleRate, double seconds);

} // namespace audiotest
