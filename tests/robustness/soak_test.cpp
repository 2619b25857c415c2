// Thousands of open, play, stop, close cycles, as a long listening session
// makes them: what a cycle takes from the process it must give back.
#include "mci/testing/in_process.h"
#include "tests/support/mci_commands.h"
#include "tests/support/process_usage.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

using audiotest::Format;
using mcitest::openCommand;
using mcitest::send;
namespace fs = std::filesystem;

using audiotest::currentUsage;
using audiotest::Usage;

class Soak : public testing::Test {
protected:
    void SetUp() override {
        // Playing as fast as the decoders go makes each cycle cover a whole
        // sound, end of stream included.
        mci::testing::setAudioOutput("fakesink sync=false");
        const std::array<std::pair<const char*, Format>, 4> formats{{
            {"tone.mp3", Format::mp3},
            {"tone.wav", Format::wav},
            {"tone.flac", Format::flac},
            {"tone.ogg", Format::oggVorbis},
        }};
        for (const auto& [name, format] : formats) {
            files_.push_back(dir_ / name);
            audiotest::writeTone(files_.back(), format, 440.0, 0.5);
        }
    }
    void TearDown() override {
        send("close all");
        mci::testing::setAudioOutput("");
    }

    void cycle(int number) {
        const fs::path& file = files_[static_cast<std::size_t>(number) % files_.size()];
        ASSERT_EQ(send(openCommand(file, "soak")), mci::ok) << "cycle " << number;
        ASSERT_EQ(send("play soak"), mci::ok) << "cycle " << number;
        ASSERT_EQ(send("stop soak"), mci::ok) << "cycle " << number;
        ASSERT_EQ(send("close soak"), mci::ok) << "cycle " << number;
    }

    audiotest::TempDir dir_;
    std::vector<fs::path> files_;
};

TEST_F(Soak, FiveThousandCyclesKeepThreadsDescriptorsAndMemoryFlat) {
    constexpr int cycles = 5000;
    // The first cycles load plugins and fill caches that then stay.
    constexpr int warmUp = 500;
    constexpr int reportEvery = 1000;
    Usage afterWarmUp;
    for (int number = 0; number < cycles; ++number) {
        if (number == warmUp) {
            afterWarmUp = currentUsage();
            std::cout << "after " << number << " cycles: " << afterWarmUp << '\n';
        } else if (number % reportEvery == 0 && number > 0) {
            std::cout << "after " << number << " cycles: " << currentUsage() << '\n';
        }
        ASSERT_NO_FATAL_FAILURE(cycle(number));
    }
    // The threads of a closed pipeline are joined, but may take a moment to go.
    EXPECT_TRUE(
        audiotest::waitUntil([&] { return currentUsage().threads <= afterWarmUp.threads; }));
    const Usage atEnd = currentUsage();
    std::cout << "after " << cycles << " cycles: " << atEnd << '\n';
    RecordProperty("threadsAfterWarmUp", static_cast<int>(afterWarmUp.threads));
    RecordProperty("threadsAtEnd", static_cast<int>(atEnd.threads));
    RecordProperty("descriptorsAfterWarmUp", static_cast<int>(afterWarmUp.descriptors));
    RecordProperty("descriptorsAtEnd", static_cast<int>(atEnd.descriptors));
    RecordProperty("residentKilobytesAfterWarmUp", static_cast<int>(afterWarmUp.residentKilobytes));
    RecordProperty("residentKilobytesAtEnd", static_cast<int>(atEnd.residentKilobytes));

    EXPECT_LE(atEnd.threads, afterWarmUp.threads);
    EXPECT_LE(atEnd.descriptors, afterWarmUp.descriptors);
    // A pipeline left behind costs hundreds of kilobytes, and even a few
    // hundred bytes lost per cycle add up to megabytes over these cycles;
    // allocator slack does not grow with their number.
    if (audiotest::residentMemoryTellsLeaks) {
        EXPECT_LT(atEnd.residentKilobytes - afterWarmUp.residentKilobytes, 3072)
            << "after warm-up: " << afterWarmUp << "; at the end: " << atEnd;
    }
}

} // namespace
