// The player on a share that answers slowly or not at all: Play answers
// within the open's bound, and all the while the window repaints and answers
// the desktop's pings; a request to close it meanwhile is not lost.
#include "tests/support/desktop_session.h"
#include "tests/support/recorder.h"
#include "tests/support/slow_fs.h"
#include "tests/support/slow_share.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/window_ping.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

constexpr double tone = 440.0;
// The open's bound is five seconds; the rest is room for a busy machine.
constexpr auto answerLimit = 8s;
// A desktop calls a window hung after some seconds without an answer.
constexpr auto longestPingWait = 1500ms;
constexpr const char* tooLong = "The file took too long to open.";

using slowfs::SlowCase;

class PlayerOnASlowShare : public testing::TestWithParam<SlowCase> {
protected:
    void SetUp() override {
        if (const auto why = slowfs::unavailable()) {
            GTEST_SKIP() << *why;
        }
        share_.emplace(dir_.path(), tone, 10.0);
        pulse_.emplace();
        recorder_.emplace(*pulse_);
        xserver_.emplace();
    }

    void slowDown() { share_->slowDown(GetParam()); }
    void heal() { share_->heal(GetParam()); }

    // Presses Play with the only file chosen; returns how long until the
    // message box showed, and how the window answered its pings meanwhile.
    std::pair<Clock::duration, e2e::PingRecord> pressPlayUntilTheBox(e2e::Player& app) {
        e2e::WindowPinger pinger(xserver_->display(), app.window());
        const auto pressed = Clock::now();
        app.keys({"alt+p"});
        box_ = app.waitForWindow("Svirac");
        const auto took = Clock::now() - pressed;
        return {took, pinger.stop()};
    }

    audiotest::TempDir dir_{"svirac-e2e-share"};
    std::optional<slowfs::SongOnAShare> share_;
    std::optional<audiotest::PulseServer> pulse_;
    std::optional<audiotest::Recorder> recorder_;
    std::optional<e2e::XServer> xserver_;
    std::optional<std::string> box_;
};

std::int64_t inMilliseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

TEST_P(PlayerOnASlowShare, PlayAnswersInTimeWhileTheWindowAnswersAndPlaysOnceTheShareIsBack) {
    e2e::Player app(*xserver_, share_->mountPoint(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab"}); // the file list: choose song.mp3
    ASSERT_TRUE(app.moveInListTo("Home", "song.mp3"));
    slowDown();

    const auto [took, pings] = pressPlayUntilTheBox(app);
    ASSERT_TRUE(box_) << "no message box";
    EXPECT_LT(took, answerLimit) << inMilliseconds(took) << " ms";
    EXPECT_LT(pings.longestWait, longestPingWait)
        << "the window went " << pings.longestWait.count() << " ms without answering";
    EXPECT_GT(pings.answered, 10);
    const std::string shown = app.copyFocusedText();
    EXPECT_NE(shown.find(tooLong), std::string::npos) << shown;
    app.keys({"Return"});
    ASSERT_TRUE(app.windowGone(*box_));

    heal();
    app.focusMainWindow();
    const std::size_t before = recorder_->samples().size();
    app.keys({"alt+p"});
    EXPECT_TRUE(recorder_->hears(tone, before)) << "the file did not play once the share was back";
}

TEST_P(PlayerOnASlowShare, AWindowClosedWhilePlayWaitsClosesAfterTheMessage) {
    e2e::Player app(*xserver_, share_->mountPoint(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "song.mp3"));
    slowDown();
    // The close request reaches the window after the keys that press Play,
    // as the X server delivers them in order: Play's turn is already waiting.
    app.keys({"alt+p"});
    app.askToClose();
    box_ = app.waitForWindow("Svirac");
    ASSERT_TRUE(box_) << "no message box";
    EXPECT_TRUE(app.running());
    app.keys({"Return"});
    heal();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << "the close request was lost";
}

INSTANTIATE_TEST_SUITE_P(Shares, PlayerOnASlowShare,
                         testing::Values(SlowCase{"ReadsThatHang", "read", std::nullopt},
                                         SlowCase{"OpenOfEightSeconds", "open", 8000ms}),
                         [](const auto& info) { return info.param.name; });

} // namespace
