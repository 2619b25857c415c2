// Closing must release everything an open made: repeated cycles may not leave
// threads, descriptors or memory behind.
#include "tests/support/mci_commands.h"
#include "tests/support/process_usage.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using audiotest::Format;
using mcitest::openCommand;
using mcitest::send;
namespace fs = std::filesystem;

using audiotest::currentUsage;
using audiotest::Usage;

class Cycles : public testing::Test {
protected:
    void SetUp() override {
        audiotest::writeTone(tone_, Format::mp3, 440.0, 1.0);
        audiotest::writeTextFile(damaged_, "not a tune\n");
    }

    void cycle() {
        ASSERT_EQ(send(openCommand(tone_, "tune")), mci::ok);
        ASSERT_EQ(send("play tune"), mci::ok);
        ASSERT_EQ(send("close tune"), mci::ok);
        ASSERT_EQ(send(openCommand(damaged_, "bad")), mci::damagedFile);
        ASSERT_EQ(send("close bad"), mci::ok);
    }

    audiotest::TempDir dir_;
    audiotest::PulseServer server_;
    fs::path tone_ = dir_ / "tone.mp3";
    fs::path damaged_ = dir_ / "damaged.mp3";
};

TEST_F(Cycles, OpenPlayCloseLeavesNoThreadsDescriptorsOrMemory) {
    constexpr int warmUp = 20;
    constexpr int measured = 200;
    // The first cycles load plugins and fill caches that then stay.
    for (int i = 0; i < warmUp; ++i) {
        ASSERT_NO_FATAL_FAILURE(cycle());
    }
    const Usage before = currentUsage();
    for (int i = 0; i < measured; ++i) {
        ASSERT_NO_FATAL_FAILURE(cycle());
    }
    // Threads of a closed pipeline are joined, but may take a moment to go.
    EXPECT_TRUE(audiotest::waitUntil([&] { return currentUsage().threads <= before.threads; }))
        << "threads before " << before.threads << ", after " << currentUsage().threads;
    const Usage after = currentUsage();
    EXPECT_LE(after.descriptors, before.descriptors);
    // A leaked pipeline costs hundreds of kilobytes; allocator slack does not
    // grow with the number of cycles.
    if (audiotest::residentMemoryTellsLeaks) {
        EXPECT_LT(after.residentKilobytes - before.residentKilobytes, 4096)
            << "resident before " << before.residentKilobytes << " kB, after "
            << after.residentKilobytes << " kB";
    }
}

// A cover picture of fifty megabytes in front of the sound is never read, so
// it cannot be held while the sound plays.
TEST_F(Cycles, ACoverPictureInTheTagIsNeitherReadNorKept) {
    constexpr std::size_t pictureBytes = 50U << 20U;
    const fs::path covered = dir_ / "covered.mp3";
    audiotest::writeWithCoverPicture(tone_, covered, pictureBytes);
    ASSERT_NO_FATAL_FAILURE(cycle());
    const std::uint64_t before = audiotest::bytesReadSoFar();
    ASSERT_EQ(send(openCommand(covered, "covered")), mci::ok);
    EXPECT_NEAR(mcitest::length("covered"), 1000, 100);
    ASSERT_EQ(send("play covered"), mci::ok);
    EXPECT_TRUE(audiotest::waitUntil([] { return mcitest::mode("covered") == "stopped"; }));
    EXPECT_EQ(send("close covered"), mci::ok);
    const std::uint64_t read = audiotest::bytesReadSoFar() - before;
    EXPECT_LT(read, pictureBytes / 10) << "read " << read << " bytes";
}

// Taggers put the picture before the words as often as after them. The
// words after a picture of fifty megabytes are found, and the picture is
// still not read.
class WordsAfterACover : public Cycles, public testing::WithParamInterface<int> {};

TEST_P(WordsAfterACover, AreReadAndThePictureIsNot) {
    constexpr std::size_t pictureBytes = 50U << 20U;
    const fs::path covered = dir_ / "covered.mp3";
    audiotest::writeBehindId3v2Tag(tone_, covered, GetParam(), pictureBytes,
                                   {"Evening", "Svirac", "Tones"});
    ASSERT_NO_FATAL_FAILURE(cycle());
    const std::uint64_t before = audiotest::bytesReadSoFar();
    ASSERT_EQ(send(openCommand(covered, "covered")), mci::ok);
    EXPECT_EQ(mcitest::query("status covered title").text, "Evening");
    EXPECT_EQ(mcitest::query("status covered artist").text, "Svirac");
    EXPECT_EQ(mcitest::query("status covered album").text, "Tones");
    EXPECT_NEAR(mcitest::length("covered"), 1000, 100);
    ASSERT_EQ(send("play covered"), mci::ok);
    EXPECT_TRUE(audiotest::waitUntil([] { return mcitest::mode("covered") == "stopped"; }));
    EXPECT_EQ(send("close covered"), mci::ok);
    const std::uint64_t read = audiotest::bytesReadSoFar() - before;
    EXPECT_LT(read, pictureBytes / 10) << "read " << read << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Id3v2Versions, WordsAfterACover, testing::Values(3, 4),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

} // namespace
