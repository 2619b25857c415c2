// What the engine hands its output first is the file's own sound: an MP3's
// decoder delay (529 samples of silence and ramp) is not played before it.
// The output here records the stream sample by sample, which the sound
// server's monitor cannot: it would not tell the stream's start from the
// silence before it.
#include "mci/mci.h"
#include "mci/testing/in_process.h"
#include "tests/support/analysis.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using audiotest::Format;

// The encoder's own delay at the start of every MP3 it writes, which these
// files do not declare (they have no LAME header), so it stays.
constexpr std::size_t encoderDelay = 576;
constexpr std::size_t decoderDelay = 529;

// The samples the engine sends to its output for the whole file, mono.
std::vector<std::int16_t> playedBytheEngine(const fs::path& file, const fs::path& recording) {
    mci::testing::setAudioOutput("audioconvert ! audio/x-raw,format=S16LE,channels=1 ! "
                                 "filesink location=" +
                                 recording.string());
    const std::string open = "open \"" + file.string() + "\" alias first";
    EXPECT_EQ(mciSendStringA(open.c_str(), nullptr, 0, nullptr), mci::ok) << file;
    EXPECT_EQ(mciSendStringA("play first", nullptr, 0, nullptr), mci::ok) << file;
    EXPECT_TRUE(audiotest::waitUntil([] {
        std::array<char, 32> mode{};
        mciSendStringA("status first mode", mode.data(), mode.size(), nullptr);
        return std::string(mode.data()) == "stopped";
    })) << file;
    mciSendStringA("close first", nullptr, 0, nullptr);
    mci::testing::setAudioOutput("");
    std::ifstream raw(recording, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(raw), {}};
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

// An MP3 as lamemp3enc writes it alone, and with the Xing header a
// variable-rate file and most files people have begin with: a frame of no
// sound that the parser hands on first, for the decoder only to read.
void writeToneWithXingHeader(const fs::path& file) {
    audiotest::writeWithPipeline("audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=44 "
                                 "samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! "
                                 "lamemp3enc target=bitrate bitrate=128 cbr=true ! xingmux ! "
                                 "filesink name=sink",
                                 file);
}

TEST(FirstSample, AnMp3StartsWithItsOwnSoundNotTheDecodersDelay) {
    const audiotest::TempDir dir("svirac-first-sample");
    audiotest::writeTone(dir / "tone.wav", Format::wav, 440.0, 1.0);
    const auto wav = playedBytheEngine(dir / "tone.wav", dir / "wav.raw");
    ASSERT_FALSE(wav.empty());
    EXPECT_LE(audiotest::soundStart(wav), 4U) << "a WAV starts at once";

    audiotest::writeTone(dir / "plain.mp3", Format::mp3, 440.0, 1.0);
    writeToneWithXingHeader(dir / "xing.mp3");
    for (const char* name : {"plain.mp3", "xing.mp3"}) {
        const auto mp3 = playedBytheEngine(dir / name, dir / (std::string(name) + ".raw"));
        ASSERT_FALSE(mp3.empty()) << name;
        const std::size_t start = audiotest::soundStart(mp3);
        EXPECT_LE(start, encoderDelay + 16) << name << ": the decoder's delay was played";
        EXPECT_GE(start + decoderDelay, encoderDelay)
            << name << ": more than the decoder's delay was cut";
    }
}

} // namespace
