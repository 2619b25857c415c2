// A disk or network share that answers slowly or not at all, made by a FUSE
// file system of the test's own: the open keeps its bound, paid once for the
// whole open, and leaves nothing behind that holds the alias.
#include "mci/testing/in_process.h"
#include "tests/support/mci_commands.h"
#include "tests/support/slow_fs.h"
#include "tests/support/slow_share.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using audiotest::Format;
using mcitest::openCommand;
using mcitest::send;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* alias = "mp3muzika";
// The open's own bound is five seconds; the rest is room for a busy machine.
constexpr auto answerLimit = 7s;

// What the open answers on such a share.
struct SlowOpen : slowfs::SlowCase {
    MCIERROR expected;
};

void PrintTo(const SlowOpen& slow, std::ostream* out) {
    slowfs::PrintTo(slow, out);
}

class SlowShare : public testing::TestWithParam<SlowOpen> {
protected:
    void SetUp() override {
        if (const auto why = slowfs::unavailable()) {
            GTEST_SKIP() << *why;
        }
        share_.emplace(dir_.path(), 440.0, 2.0);
        audiotest::writeTone(local_, Format::wav, 440.0, 1.0);
        mci::testing::setAudioOutput("fakesink sync=false");
    }

    void TearDown() override {
        send("close all");
        // Unmounting fails whatever still waits on the share, at once.
        share_.reset();
        mci::testing::setAudioOutput("");
    }

    audiotest::TempDir dir_{"svirac-share"};
    fs::path local_ = dir_ / "local.wav";
    std::optional<slowfs::SongOnAShare> share_;
};

TEST_P(SlowShare, OpenAnswersWithinItsBoundAndTheAliasOpensAgain) {
    const SlowOpen& slow = GetParam();
    share_->slowDown(slow);
    const auto started = Clock::now();
    EXPECT_EQ(send(openCommand(share_->mountPoint() / "song.mp3", alias)), slow.expected);
    const auto took = Clock::now() - started;
    EXPECT_LT(took, answerLimit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // Whatever the late open still does, the alias is free again.
    EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
    EXPECT_EQ(send(openCommand(local_, alias)), mci::ok);
    EXPECT_EQ(send(std::string("play ") + alias), mci::ok);
}

// An open of three seconds fits the bound only if the file is opened once.
INSTANTIATE_TEST_SUITE_P(
    Shares, SlowShare,
    testing::Values(SlowOpen{{"OpenOfThreeSecondsIsPaidOnce", "open", 3000ms}, mci::ok},
                    SlowOpen{{"OpenOfEightSeconds", "open", 8000ms}, mci::openTimedOut},
                    SlowOpen{{"OpenThatHangs", "open", std::nullopt}, mci::openTimedOut},
                    SlowOpen{{"ReadsOfTenSeconds", "read", 10000ms}, mci::openTimedOut},
                    SlowOpen{{"ReadsOfThirtySeconds", "read", 30000ms}, mci::openTimedOut},
                    SlowOpen{{"ReadsThatHang", "read", std::nullopt}, mci::openTimedOut}),
    [](const auto& info) { return info.param.name; });

// A share that hangs while its file plays: the commands that follow give up
// on it within their bound, and the alias opens again.
TEST(SlowShareWhilePlaying, CommandsGiveUpOnAHungShareAndTheAliasOpensAgain) {
    if (const auto why = slowfs::unavailable()) {
        GTEST_SKIP() << *why;
    }
    audiotest::TempDir dir("svirac-share");
    fs::create_directory(dir / "source");
    audiotest::writeTone(dir / "source" / "song.wav", Format::wav, 440.0, 30.0);
    audiotest::writeTone(dir / "local.wav", Format::wav, 440.0, 1.0);
    std::optional<slowfs::SlowFs> share;
    share.emplace(dir / "source", dir / "share");
    mci::testing::setAudioOutput("fakesink sync=true");

    ASSERT_EQ(send(openCommand(share->mountPoint() / "song.wav", alias)), mci::ok);
    ASSERT_EQ(send(std::string("play ") + alias), mci::ok);
    share->hang("read");
    share->hang("getattr");
    // Stopped, then played again: the output restarts, and reads the share.
    send(std::string("stop ") + alias);
    const auto started = Clock::now();
    const MCIERROR played = send(std::string("play ") + alias);
    // Which depends on where the pipeline stood when the share hung.
    EXPECT_TRUE(played == mci::ok || played == mci::openTimedOut ||
                played == mci::deviceNotAnswering)
        << played;
    EXPECT_LT(Clock::now() - started, answerLimit + 1s);
    const auto closing = Clock::now();
    EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
    EXPECT_LT(Clock::now() - closing, 3s);
    EXPECT_EQ(send(openCommand(dir / "local.wav", alias)), mci::ok);

    send("close all");
    share.reset();
    mci::testing::setAudioOutput("");
}

} // namespace
