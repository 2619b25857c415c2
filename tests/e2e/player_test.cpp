// The whole player, driven by keystrokes on a real X server, heard through a
// private sound server.
#include "tests/support/audio_support.h"
#include "tests/support/desktop_session.h"
#include "tests/support/mci_commands.h"

#include <gtest/gtest.h>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

using namespace std::chrono_literals;
using audiotest::Format;

constexpr double low = 440.0;
constexpr double high = 880.0;
constexpr double toneSeconds = 10.0;

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        audiotest::writeTone(music / "a low.mp3", Format::mp3, low, toneSeconds);
        audiotest::writeTone(music / "b high.wav", Format::wav, high, toneSeconds);
    }

    std::size_t now() { return recorder.samples().size(); }

    audiotest::PulseServer pulse;
    audiotest::Recorder recorder{pulse};
    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-e2e-music"};
};

TEST_F(Player, StartsAsForm1AndEnterPlaysTheEmptySelection) {
    e2e::Player app(xserver, music.path(), programs);
    EXPECT_EQ(app.title(app.window()), "Form1");
    app.screenshot(std::filesystem::path(SCREENSHOT_DIR) / "form1-at-start.png");

    app.keys({"Return"}); // the focus is on Play, the default button
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no error box after Enter with nothing chosen";
    EXPECT_NE(app.copyFocusedText().find(mcitest::reasonFor(music.path() / "")), std::string::npos);
    app.keys({"Return"});
    EXPECT_TRUE(app.windowGone(*box));
    EXPECT_TRUE(app.running());
}

TEST_F(Player, PlaysTheChosenFileNotWhatWasTypedAndEscStops) {
    e2e::Player app(xserver, music.path(), programs);
    // Play, Stop, drive, folder, file list; the first Down chooses the first file.
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down", "Down"});
    app.keys({"Tab", "ctrl+a", "a", "space", "l", "o", "w", "period", "m", "p", "3"});
    const std::size_t before = now();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(high, before)) << "the chosen b high.wav was not heard";

    app.keys({"Escape"});
    EXPECT_TRUE(recorder.fallsSilent());
    EXPECT_TRUE(app.running());
}

TEST_F(Player, DamagedFileShowsTheServiceReasonThenTheWindowTakesInputAgain) {
    audiotest::writeTone(music / "c broken.mp3", Format::mp3, low, 1.0);
    audiotest::truncateFile(music / "c broken.mp3", 300);
    const std::string reason = mcitest::reasonFor(music / "c broken.mp3");
    ASSERT_FALSE(reason.empty());

    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down", "Down", "Down", "alt+p"});
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box);
    EXPECT_NE(app.copyFocusedText().find(reason), std::string::npos) << "expected: " << reason;
    app.keys({"Return"});
    ASSERT_TRUE(app.windowGone(*box));

    app.focusMainWindow();
    const std::size_t before = now();
    app.keys({"Up", "Up", "alt+p"});
    EXPECT_TRUE(recorder.hears(low, before));
}

TEST_F(Player, AnotherFolderKeepsTheChosenNameAndPlaysItThere) {
    std::filesystem::create_directory(music / "sub");
    audiotest::writeTone(music / "sub" / "a low.mp3", Format::mp3, high, toneSeconds);

    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down"}); // choose "a low.mp3" here
    app.keys({"shift+Tab", "Down", "Return"});      // open "sub" in the folder list
    app.keys({"Tab", "Tab", "ctrl+a"});             // file list, then the name box
    EXPECT_EQ(app.copyFocusedText(), "a low.mp3");

    const std::size_t before = now();
    app.keys({"alt+p"});
    EXPECT_TRUE(recorder.hears(high, before))
        << "Play did not join the new folder with the chosen name";
}

TEST_F(Player, ClosingTheWindowWhilePlayingStopsTheSoundAndExitsCleanly) {
    e2e::Player app(xserver, music.path(), programs);
    const std::size_t before = now();
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down", "Return"});
    ASSERT_TRUE(recorder.hears(low, before));

    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
    EXPECT_TRUE(recorder.fallsSilent());
}

} // namespace
