/*
 * Measures captured samples by comparing them with a silence threshold and by probing single
 * frequencies for their power. Finding the first loud sample is the shared step: the tone search
 * starts from it, the splitting into stretches repeats it after each gap, and the silence check
 * expects it to find nothing. Returned stretches are views into the caller's samples, which must
 * outlive them.
 */
#include "tests/support/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

namespace audiotest {
namespace {

constexpr double lowestFrequency = 40.0;
constexpr double highestFrequency = 8000.0;

// Power of one frequency in the block (Goertzel), cheaper than a transform
// when only a peak is wanted.
double powerAt(std::span<const std::int16_t> samples, int sampleRate, double frequency) {
    const double coefficient =
        2.0 * std::cos(2.0 * std::numbers::pi * frequency / static_cast<double>(sampleRate));
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (const std::int16_t sample : samples) {
        const double current =
            static_cast<double>(sample) + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Squared magnitude from the last two filter states. It grows with block length, so compare
    // only powers taken over the same block.
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

double strongestBetween(std::span<const std::int16_t> samples, int sampleRate, double from,
                        double to, double step) {
    double best = from;
    // Below any real power, so the first frequency is taken even when all powers are zero.
    double bestPower = -1.0;
    for (double frequency = from; frequency <= to; frequency += step) {
        const double power = powerAt(samples, sampleRate, frequency);
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

} // namespace

std::size_t soundStart(std::span<const std::int16_t> samples) {
    const auto first = std::ranges::find_if(
        samples, [](std::int16_t sample) { return std::abs(sample) > silenceThreshold; });
    return static_cast<std::size_t>(first - samples.begin());
}

double dominantFrequency(std::span<const std::int16_t> samples, int sampleRate) {
    const auto rate = static_cast<std::size_t>(sampleRate);
    // Skip the onset, where a fade-in or a cut smears the spectrum.
    const std::size_t start = soundStart(samples) + rate / 20;
    // The first test keeps the unsigned subtraction in the second from wrapping. At 48000 Hz, 4800
    // samples must remain after the 2400 skipped.
    if (start >= samples.size() || samples.size() - start < rate / 10) {
        return 0.0;
    }
    const auto sound = samples.subspan(start, std::min(samples.size() - start, rate));
    // A short block has wide peaks, so a coarse scan cannot step over one; the
    // whole block then pins the peak down.
    const auto coarseBlock = sound.first(rate / 20);
    // At 48000 Hz the block is 2400 samples, 50 ms, so a peak is some 20 Hz or more to either side
    // and 10 Hz steps land on it. A coarse 440 is then searched from 420 to 460 in quarter hertz.
    const double coarse =
        strongestBetween(coarseBlock, sampleRate, lowestFrequency, highestFrequency, 10.0);
    return strongestBetween(sound, sampleRate, coarse - 20.0, coarse + 20.0, 0.25);
}

std::vector<std::span<const std::int16_t>> stretchesOfSound(std::span<const std::int16_t> samples,
                                                            int sampleRate) {
    const auto gap = static_cast<std::size_t>(sampleRate / 50);
    std::vector<std::span<const std::int16_t>> stretches;
    std::size_t start = soundStart(samples);
    while (start < samples.size()) {
        std::size_t end = start;
        std::size_t quiet = 0;
        while (end < samples.size() && quiet < gap) {
            // Any loud sample restarts the count, so the brief quiet around a zero crossing does
            // not split a tone.
            quiet = std::abs(samples[end]) > silenceThreshold ? 0 : quiet + 1;
            ++end;
        }
        // Drops the trailing quiet. With start 100, the last loud sample at 499 and a gap of 960,
        // end is 1460 and the stretch has 400 samples.
        stretches.push_back(samples.subspan(start, end - quiet - start));
        // With no sound left, soundStart gives the remaining length, so start reaches
        // samples.size() and the loop ends.
        start = end + soundStart(samples.subspan(end));
    }
    return stretches;
}

double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const std::int16_t sample : samples) {
        sum += static_cast<double>(sample) * static_cast<double>(sample);
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

bool isSilentFrom(std::span<const std::int16_t> samples, int sampleRate, double seconds) {
    const auto from = static_cast<std::size_t>(seconds * sampleRate);
    if (from >= samples.size()) {
        return false;
    }
    // Equality means the search ran to the end without a loud sample.
    return soundStart(samples.subspan(from)) == samples.size() - from;
}

} // namespace audiotest
