// The real player's lists under a private X server, against a disk that
// changes and shares that answer slowly or never: the window keeps answering
// (the X server's _NET_WM_PING, asked from outside the process) and the file
// chosen by keyboard plays.
#include "tests/support/desktop_session.h"
#include "tests/support/recorder.h"
#include "tests/support/slow_fs.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/window_ping.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

using namespace std::chrono_literals;
using audiotest::Format;

constexpr double low = 440.0;
constexpr double high = 880.0;
// An event loop that answers nobody for this long has hung in the eyes of a
// window manager or a screen reader; reading a folder must never come close.
constexpr std::chrono::milliseconds unanswered{500};

class Lists : public testing::Test {
protected:
    void SetUp() override { audiotest::writeTone(music / "a low.mp3", Format::mp3, low, 10.0); }

    // Whether a share can be mounted here, in a mount namespace of this
    // test's own when it can have one.
    void needShares() {
        if (const auto unavailable = slowfs::unavailable()) {
            GTEST_SKIP() << *unavailable;
        }
        if (!slowfs::ownMounts() && geteuid() == 0) {
            GTEST_SKIP() << "root, but no mount namespace of its own";
        }
    }

    // A share on `share` mirroring the folder `source`, with these options.
    void mountShare(const std::vector<std::string>& options) {
        std::filesystem::create_directory(share);
        share_ = std::make_unique<slowfs::SlowFs>(source, share, options);
    }

    audiotest::PulseServer pulse;
    audiotest::Recorder recorder{pulse};
    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-e2e-music"};
    audiotest::TempDir place{"svirac-e2e-share"};
    std::filesystem::path source = place / "source";
    std::filesystem::path share = place / "share";
    std::unique_ptr<slowfs::SlowFs> share_;
};

TEST_F(Lists, AFileCopiedIntoTheFolderShownIsChosenByKeyboardAndPlays) {
    e2e::Player app(xserver, music.path(), programs);
    audiotest::writeTone(place / "b high.wav", Format::wav, high, 10.0);
    std::filesystem::copy_file(place / "b high.wav", music / "b high.wav");

    // Play, Stop, drive, folder, file list: it shows there with no key
    // pressed, as the last of its files.
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("End", "b high.wav")) << "the file copied in is not listed";
    const std::size_t before = recorder.samples().size();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(high, before)) << "the file copied in was not heard";
}

TEST_F(Lists, AShareThatListsSlowlyKeepsTheWindowAnsweringAndItsFirstFilesPlay) {
    ASSERT_NO_FATAL_FAILURE(needShares());
    if (IsSkipped()) {
        return;
    }
    // Each name a link to one tone, so that whichever comes first plays.
    std::filesystem::create_directory(source);
    audiotest::writeTone(place / "tone.mp3", Format::mp3, high, 10.0);
    for (int track = 1; track <= 3000; ++track) {
        std::filesystem::create_hard_link(place / "tone.mp3",
                                          source / ("track " + std::to_string(track) + ".mp3"));
    }
    mountShare({"--delay", "readdir=400"});
    // Started in the share's parent, whose subfolders are share and source.
    e2e::Player app(xserver, place.path(), programs);
    auto ping = std::make_unique<e2e::WindowPinger>(xserver.display(), app.window());
    // Play, Stop, drive, folder list: share (before source), Enter opens it.
    app.keys({"Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("End", "source"));
    app.keys({"Up", "Return"});
    // The share's first names are shown while the rest still come: into the
    // file list, the first file.
    app.keys({"Tab"});
    ASSERT_TRUE(
        app.moveInListTo("Home", [](const std::string& row) { return row.starts_with("track "); }));
    const e2e::PingRecord whileReading = ping->stop();
    EXPECT_GT(whileReading.answered, 10);
    EXPECT_LT(whileReading.longestWait, unanswered) << "the window stopped answering while it read";

    // Play's first press loads the sound engine, which is no part of this.
    const std::size_t before = recorder.samples().size();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(high, before)) << "the first file listed did not play";
    ping = std::make_unique<e2e::WindowPinger>(xserver.display(), app.window());
    // Until the share has sent every name: about thirty readings of 400 ms.
    EXPECT_TRUE(app.moveInListTo(
        "End", [](const std::string& row) { return row == "track 3000.mp3"; }, 120s));
    EXPECT_LT(ping->stop().longestWait, unanswered);
}

TEST_F(Lists, AShareWhoseSizeNeverComesHoldsUpNeitherTheStartNorAFolderChange) {
    ASSERT_NO_FATAL_FAILURE(needShares());
    if (IsSkipped()) {
        return;
    }
    std::filesystem::create_directory(source);
    mountShare({"--hang", "statfs", "--device", "//nas/music"});
    std::filesystem::create_directory(music / "sub");
    audiotest::writeTone(music / "sub" / "b high.mp3", Format::mp3, high, 10.0);

    // The window would not even appear if the start asked each mount its size.
    e2e::Player app(xserver, music.path(), programs);
    e2e::WindowPinger ping(xserver.display(), app.window());
    app.keys({"Tab", "Tab", "Tab"}); // open "sub"
    ASSERT_TRUE(app.moveInListTo("End", "sub"));
    app.keys({"Return", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "b high.mp3"));
    EXPECT_LT(ping.stop().longestWait, unanswered);
    const std::size_t before = recorder.samples().size();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(high, before));
    share_->command("release");
}

} // namespace
