// The whole player, driven by keystrokes on a real X server, heard through a
// private sound server: PulseAudio, PipeWire with its PulseAudio bridge, and
// PipeWire alone.
#include "mci/mci.h"
#include "tests/support/desktop_session.h"
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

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
using audiotest::SoundSystem;

constexpr double low = 440.0;
constexpr double high = 880.0;
constexpr double toneSeconds = 10.0;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A private X server and sound server, and a folder of two long tones.
class Desk {
protected:
    explicit Desk(SoundSystem system) : sound{system} {
        audiotest::writeTone(music / "a low.mp3", Format::mp3, low, toneSeconds);
        audiotest::writeTone(music / "b high.wav", Format::wav, high, toneSeconds);
    }

    std::size_t now() { return recorder.samples().size(); }

    audiotest::SoundServer sound;
    audiotest::Recorder recorder{sound};
    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-e2e-music"};
};

class Player : public ::testing::TestWithParam<SoundSystem>, public Desk {
protected:
    Player() : Desk(GetParam()) {}
};

std::string systemName(const ::testing::TestParamInfo<SoundSystem>& info) {
    return audiotest::nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, Player,
                         ::testing::Values(SoundSystem::pulseAudio, SoundSystem::pipeWire,
                                           SoundSystem::pipeWireAlone),
                         systemName);

// What does not depend on the sound system runs on one.
class Window : public Player {};
INSTANTIATE_TEST_SUITE_P(PulseAudio, Window, ::testing::Values(SoundSystem::pulseAudio),
                         systemName);

TEST_P(Window, StartsAsForm1AndEnterPlaysTheEmptySelection) {
    e2e::Player app(xserver, music.path(), programs);
    EXPECT_EQ(app.title(app.window()), "Form1");
    app.screenshot(std::filesystem::path(SCREENSHOT_DIR) / "form1-at-start.png");

    app.keys({"Return"}); // the focus is on Play, the default button
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no error box after Enter with nothing chosen";
    const std::string shown = app.copyFocusedText();
    EXPECT_NE(shown.find(mcitest::reasonFor(music.path() / "")), std::string::npos) << shown;
    app.keys({"Return"});
    EXPECT_TRUE(app.windowGone(*box));
    EXPECT_TRUE(app.running());
}

// Qt itself drops the window manager's close of a window under a modal box.
TEST_P(Window, AskedToCloseWhileItsBoxIsOpenItClosesOnceTheBoxIsClosed) {
    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Return"});
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no error box after Enter with nothing chosen";
    app.askToClose();
    app.keys({"Return"});
    EXPECT_TRUE(app.windowGone(*box));
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << "the close request was lost";
}

TEST_P(Player, PlaysTheChosenFileNotWhatWasTypedAndEscStops) {
    e2e::Player app(xserver, music.path(), programs,
                    {{"QT_LOGGING_RULES", "svirac.turns.debug=true"}});
    // Play, Stop, drive, folder, file list: its first file, then the second.
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3"));
    app.keys({"Down", "Tab", "ctrl+a", "a", "space", "l", "o", "w", "period", "m", "p", "3"});
    const std::size_t before = now();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(high, before))
        << "the chosen b high.wav was not heard: " << recorder.heardFrom(before)
        << "; the name box holds \"" << app.copyFocusedText() << "\"\nthe player's turns:\n"
        << app.errors();

    app.keys({"Escape"});
    EXPECT_TRUE(recorder.fallsSilent());
    EXPECT_TRUE(app.running());
}

TEST_P(Player, DamagedFileShowsTheServiceReasonThenTheWindowTakesInputAgain) {
    audiotest::writeTone(music / "c broken.mp3", Format::mp3, low, 1.0);
    audiotest::truncateFile(music / "c broken.mp3", 300);
    const std::string reason = mcitest::reasonFor(music / "c broken.mp3");
    ASSERT_FALSE(reason.empty());

    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3"));
    app.keys({"Down", "Down", "alt+p"});
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box);
    const std::string shown = app.copyFocusedText();
    EXPECT_NE(shown.find(reason), std::string::npos)
        << "expected: " << reason << "\nshown: " << shown;
    app.keys({"Return"});
    ASSERT_TRUE(app.windowGone(*box));

    app.focusMainWindow();
    const std::size_t before = now();
    app.keys({"Up", "Up", "alt+p"});
    EXPECT_TRUE(recorder.hears(low, before));
}

TEST_P(Player, AnotherFolderKeepsTheChosenNameAndPlaysItThere) {
    std::filesystem::create_directory(music / "sub");
    audiotest::writeTone(music / "sub" / "a low.mp3", Format::mp3, high, toneSeconds);

    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3")); // choose it here
    app.keys({"shift+Tab"});                            // open "sub" in the folder list
    ASSERT_TRUE(app.moveInListTo("End", "sub"));
    app.keys({"Return", "Tab", "Tab", "ctrl+a"}); // file list, then the name box
    EXPECT_EQ(app.copyFocusedText(), "a low.mp3");

    const std::size_t before = now();
    app.keys({"alt+p"});
    EXPECT_TRUE(recorder.hears(high, before))
        << "Play did not join the new folder with the chosen name";
}

TEST_P(Player, ClosingTheWindowWhilePlayingStopsTheSoundAndExitsCleanly) {
    e2e::Player app(xserver, music.path(), programs);
    const std::size_t before = now();
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3"));
    app.keys({"Return"});
    ASSERT_TRUE(recorder.hears(low, before));

    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << app.errors();
    EXPECT_TRUE(recorder.fallsSilent());
}

// A sound server stopped (SIGSTOP) answers nothing while its socket still
// takes connections. Play must not freeze the window for the sound client's
// 30 s a request: it says there is no sound output within seconds, and plays
// once the server continues.
class StoppedServer : public Player {};
INSTANTIATE_TEST_SUITE_P(SoundSystems, StoppedServer,
                         ::testing::Values(SoundSystem::pulseAudio, SoundSystem::pipeWire),
                         systemName);

TEST_P(StoppedServer, PlayShowsNoOutputInTimeAndPlaysOnceItContinues) {
    e2e::Player app(xserver, music.path(), programs);
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3"));
    app.keys({"Return"});
    ASSERT_TRUE(recorder.hears(low, 0));

    sound.process().freeze();
    const auto pressed = std::chrono::steady_clock::now();
    app.keys({"alt+p"});
    const auto box = app.waitForWindow("Svirac");
    const auto answered = std::chrono::steady_clock::now() - pressed;
    ASSERT_TRUE(box) << "no box while the server is stopped";
    EXPECT_LT(answered, 10s) << "Play waited on the stopped server";
    const std::string shown = app.copyFocusedText();
    EXPECT_NE(shown.find(mcitest::errorText(mci::noAudioOutput)), std::string::npos) << shown;
    app.keys({"Return"});
    ASSERT_TRUE(app.windowGone(*box));

    sound.process().thaw();
    app.focusMainWindow();
    const std::size_t before = now();
    app.keys({"alt+p"});
    EXPECT_TRUE(recorder.hears(low, before)) << "no sound once the server continued";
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

// Beside the two tones, files that GStreamer and its plugins complain about
// in GLib's words: a plain WAV of 40 channels without positions, and an AIFF
// whose COMM chunk claims every byte there could be.
class Terminal : public ::testing::TestWithParam<Start>, public Desk {
protected:
    Terminal() : Desk(SoundSystem::pulseAudio) {
        constexpr std::uint32_t rate = 44100;
        audiotest::writePcmWav(music / "c forty channels.wav", rate, 40, rate / 10);
        const std::filesystem::path aiff = music / "d damaged.aiff";
        audiotest::writeTone(aiff, Format::aiff, low, 1.0);
        std::string bytes = audiotest::readWholeFile(aiff);
        bytes.replace(bytes.find("COMM") + 4, 4, 4, '\xFF');
        audiotest::writeTextFile(aiff, bytes);
    }

    // Plays the next file down the list, which the service refuses.
    void playNextRefused(e2e::Player& app, const std::vector<std::string>& moves) {
        app.focusMainWindow();
        std::vector<std::string> keys = moves;
        keys.emplace_back("alt+p");
        app.keys(keys);
        const auto box = app.waitForWindow("Svirac");
        ASSERT_TRUE(box) << "no box for a file the service refuses";
        EXPECT_NE(app.copyFocusedText().find(mcitest::errorText(mci::damagedFile)),
                  std::string::npos);
        app.keys({"Return"});
        ASSERT_TRUE(app.windowGone(*box));
    }
};

TEST_P(Terminal, StaysEmptyFromStartThroughPlayAndStopToClose) {
    e2e::Player app(xserver, music.path(), programs, GetParam().environment);
    const std::size_t before = now();
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "a low.mp3"));
    app.keys({"Return"});
    ASSERT_TRUE(recorder.hears(low, before));
    app.keys({"Escape"});
    EXPECT_TRUE(recorder.fallsSilent());
    ASSERT_NO_FATAL_FAILURE(playNextRefused(app, {"Down", "Down"}));
    ASSERT_NO_FATAL_FAILURE(playNextRefused(app, {"Down"}));
    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << app.errors();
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
    app.keys({"Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(app.moveInListTo("Home", "tone.wav"));
    app.keys({"Return"});
    const auto box = app.waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no box after Play without a sound output";
    const std::string shown = app.copyFocusedText();
    EXPECT_NE(shown.find(mcitest::errorText(mci::noAudioOutput)), std::string::npos) << shown;
    app.keys({"Return"});
    EXPECT_TRUE(app.windowGone(*box));
    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << app.errors();
    EXPECT_LE(linesOf(app.errors()).size(), 1U) << app.errors();
}

} // namespace
