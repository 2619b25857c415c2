// The analysis that tells what a capture holds, on samples made here: what
// the tests hear is only as sure as this.
#include "tests/support/analysis.h"
#include "tests/support/sound_servers.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr int rate = audiotest::PulseServer::sampleRate;

void appendTone(std::vector<std::int16_t>& capture, double hertz, double seconds) {
    const auto count = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate;
        capture.push_back(static_cast<std::int16_t>(12000.0 * std::sin(phase)));
    }
}

void appendSilence(std::vector<std::int16_t>& capture, double seconds) {
    capture.insert(capture.end(), static_cast<std::size_t>(seconds * rate), 0);
}

TEST(Capture, ToneIsOneStretchDespiteItsZeroCrossings) {
    std::vector<std::int16_t> capture;
    appendSilence(capture, 0.3);
    appendTone(capture, 50.0, 1.0);
    const auto stretches = audiotest::stretchesOfSound(capture, rate);
    ASSERT_EQ(stretches.size(), 1U);
    EXPECT_NEAR(static_cast<double>(stretches[0].size()), rate, rate / 100.0);
}

// A sound server stopped while it played keeps the last of that sound and
// plays it once it continues, just before the sound played next.
TEST(Capture, ToneAfterTheTailOfAnEarlierSoundIsHeardInAStretchOfItsOwn) {
    std::vector<std::int16_t> capture;
    appendTone(capture, 880.0, 0.01);
    appendSilence(capture, 0.08);
    appendTone(capture, 440.0, 1.0);
    const auto stretches = audiotest::stretchesOfSound(capture, rate);
    ASSERT_EQ(stretches.size(), 2U);
    EXPECT_NEAR(audiotest::dominantFrequency(stretches[1], rate), 440.0, 1.0);
}

TEST(Capture, SilenceHasNoStretch) {
    std::vector<std::int16_t> capture;
    appendSilence(capture, 1.0);
    EXPECT_TRUE(audiotest::stretchesOfSound(capture, rate).empty());
}

} // namespace
