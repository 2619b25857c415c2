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
#include <stdexcept>
#include <string>
#include <string_view>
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
    const std::string bytes = audiotest::readWholeFile(recording);
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

constexpr int sampleRate = 44100;
constexpr std::size_t toneSamples = std::size_t{44} * 1024;
constexpr std::string_view tonePipeline =
    "audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=44 samplesperbuffer=1024 ! "
    "audio/x-raw,rate=44100,channels=1 ! lamemp3enc target=bitrate bitrate=128 cbr=true ! ";

// An MP3 as lamemp3enc writes it alone, and with the Xing header a
// variable-rate file and most files people have begin with: a frame of no
// sound that the parser hands on first, for the decoder only to read.
void writeToneWithXingHeader(const fs::path& file) {
    audiotest::writeWithPipeline(std::string(tonePipeline) + "xingmux ! filesink name=sink", file);
}

// The frames of an MPEG-1 Layer III stream at 44.1 kHz that starts with a frame.
std::size_t framesIn(std::string_view stream) {
    static constexpr std::array<std::size_t, 15> kbps{0,   32,  40,  48,  56,  64,  80, 96,
                                                      112, 128, 160, 192, 224, 256, 320};
    std::size_t frames = 0;
    for (std::size_t at = 0; at + 4 <= stream.size(); ++frames) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(stream[at + i]); };
        if (byte(0) != 0xFF || (byte(1) & 0xE0U) != 0xE0U || (byte(2) >> 4U) == 15U) {
            throw std::runtime_error("not a frame where one was expected");
        }
        const std::size_t padding = (byte(2) >> 1U) & 1U;
        at += 144 * kbps.at(byte(2) >> 4U) * 1000 / sampleRate + padding;
    }
    return frames;
}

// What LAME writes before the sound: a silent frame holding an Info header
// with a LAME tag, which declares the encoder's delay and the padding at the
// end. The parser clips the encoder's delay and the decoder's itself.
void writeToneWithLameTag(const fs::path& file) {
    const fs::path plain = file.string() + ".plain";
    audiotest::writeWithPipeline(std::string(tonePipeline) + "filesink name=sink", plain);
    const std::string sound = audiotest::readWholeFile(plain);
    const std::size_t frames = framesIn(sound);
    const std::size_t padding = frames * 1152 - encoderDelay - toneSamples;

    // 128 kbit/s, 44.1 kHz, mono: 417 bytes; its side information, all
    // zeros, makes it a frame of silence.
    std::vector<char> info(417, 0);
    const auto put = [&info](std::size_t at, std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            info.at(at + i) = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFFU);
        }
    };
    put(0, 0xFFFB90C4, 4);
    constexpr std::size_t header = 4 + 17;
    std::memcpy(&info.at(header), "Info", 4);
    put(header + 4, 0x3, 4); // the frames and the bytes follow
    put(header + 8, frames, 4);
    put(header + 12, sound.size() + info.size(), 4);
    constexpr std::size_t tag = header + 16;
    std::memcpy(&info.at(tag), "LAME3.100", 9);
    put(tag + 21, (encoderDelay << 12U) | padding, 3);

    std::ofstream out(file, std::ios::binary);
    out.write(info.data(), static_cast<std::streamsize>(info.size()));
    out.write(sound.data(), static_cast<std::streamsize>(sound.size()));
    fs::remove(plain);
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

// Where the file declares its delays, the parser's clipping is the whole of
// it: cutting the decoder's delay once more would lose the file's own sound.
TEST(FirstSample, AnMp3WithALameTagLosesNoneOfItsSound) {
    const audiotest::TempDir dir("svirac-first-sample");
    writeToneWithLameTag(dir / "lame.mp3");
    const auto mp3 = playedBytheEngine(dir / "lame.mp3", dir / "lame.raw");
    ASSERT_FALSE(mp3.empty());
    EXPECT_LE(audiotest::soundStart(mp3), 16U) << "a delay the file declares was played";
    EXPECT_GE(mp3.size() + 16, toneSamples) << "the file's own sound was cut";
}

} // namespace
