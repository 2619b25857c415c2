// The whole player, driven by keystrokes on a real X server, heard through a
// private sound server.
#include "mci/mci.h"
#include "tests/support/audio_support.h"
#include "tests/support/desktop_session.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

using namespace std::chrono_literals;
using audiotest::Format;

constexpr double low = 440.0;
constexpr double high = 880.0;
constexpr double toneSeconds = 10.0;

// What the service says about a file, asked directly: the oracle for the
// player's message box.
std::string serviceReasonFor(const std::filesystem::path& file) {
    const std::string open = "open " + file.string() + " alias oracle";
    const MCIERROR code = mciSendStringA(open.c_str(), nullptr, 0, nullptr);
    mciSendStringA("close oracle", nullptr, 0, nullptr);
    std::array<char, 128> text{};
    mciGetErrorStringA(code, text.data(), text.size());
    return text.data();
}

std::string errorText(MCIERROR code) {
    std::array<char, 128> text{};
    mciGetErrorStringA(code, text.data(), text.size());
    return text.data();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        audiotest::writeTone(music / "a low.mp3", Format::mp3, low, toneSeconds);
        audiotest::writeTone(music / "b high.wav", Format::wav, high, toneSeconds);
    }

    bool fallsSilent() {
        const std::size_t mark = recorder.samples().size();
        return audiotest::waitUntil([&] {
            const auto all = recorder.samples();
            const double markSeconds = static_cast<double>(mark) / pulse.sampleRate;
            // Give the sound server's buffers a moment to drain.
            return all.size() > mark + pulse.sampleRate &&
                   audiotest::isSilentFrom(all, pulse.sampleRate, markSeconds + 0.5);
        });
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
    EXPECT_NE(app.copyFocusedText().find(serviceReasonFor(music.path() / "")), std::string::npos);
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
    EXPECT_TRUE(fallsSilent());
    EXPECT_TRUE(app.running());
}

TEST_F(Player, DamagedFileShowsTheServiceReasonThenTheWindowTakesInputAgain) {
    audiotest::writeTone(music / "c broken.mp3", Format::mp3, low, 1.0);
    audiotest::truncateFile(music / "c broken.mp3", 300);
    const std::string reason = serviceReasonFor(music / "c broken.mp3");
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
    EXPECT_TRUE(fallsSilent());
}

// ---- The terminal it was started from -------------------------------------

// How a person started it: in a desktop session, which gives a runtime
// folder, or through su, sudo or a bare ssh, which give none.
struct Start {
    const char* name;
    audiotest::EnvironmentChanges environment;
};

void PrintTo(const Start& start, std::ostream* out) {
    *out << start.name;
}

class Terminal : public Player, public ::testing::WithParamInterface<Start> {};

TEST_P(Terminal, StaysEmptyFromStartThroughPlayAndStopToClose) {
    e2e::Player app(xserver, music.path(), programs, GetParam().environment);
    const std::size_t before = now();
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down", "Return"});
    ASSERT_TRUE(recorder.hears(low, before));
    app.keys({"Escape"});
    EXPECT_TRUE(fallsSilent());
    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
    EXPECT_EQ(app.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, Terminal,
                         ::testing::Values(Start{"InADesktopSession", {}},
                                           Start{"WithoutARuntimeFolder",
                                                 {{"XDG_RUNTIME_DIR", ""}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// No sound server and no sound card: the box says so, and the terminal gets
// one line at most.
class WithoutSound : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::filesystem::exists("/dev/snd")) {
            GTEST_SKIP() << "needs a machine without a sound card (/dev/snd would answer)";
        }
        audiotest::writeTone(music / "tone.wav", Format::wav, low, 1.0);
    }

    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-e2e-music"};
    audiotest::TempDir nowhere{"svirac-e2e-no-server"};
};

TEST_F(WithoutSound, PlaySaysSoInABoxAndAtMostOneLineOnTheTerminal) {
    e2e::Player app(xserver, music.path(), programs,
                    {{"PULSE_SERVER", "unix:" + (nowhere / "native").string()}});
    app.keys({"Tab", "Tab", "Tab", "Tab", "Down", "Return"});
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no box after Play without a sound output";
    EXPECT_NE(app.copyFocusedText().find(errorText(mci::noAudioOutput)), std::string::npos);
    app.keys({"Return"});
    EXPECT_TRUE(app.windowGone(*box));
    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
    EXPECT_LE(linesOf(app.errors()).size(), 1U) << app.errors();
}

} // namespace
