// The player as the desktop's media controls and media keys reach it: the
// real svirac on a private X server, sound server and session bus, driven by
// playerctl, the media controls' own command-line client, and by dbus-send
// for what playerctl has no command for.
#include "tests/support/audio_support.h"
#include "tests/support/desktop_session.h"
#include "tests/support/mci_commands.h"
#include "tests/support/session_bus.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

namespace {

namespace fs = std::filesystem;
using audiotest::Format;

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

constexpr double toneHz = 440.0;

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string lastLine(const std::string& text) {
    const std::string lines = trimmed(text);
    return lines.substr(lines.rfind('\n') + 1);
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string percentDecoded(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

bool isUriText(const std::string& text) {
    return std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
}

class MediaControls : public ::testing::Test {
protected:
    // The player on the test's bus, once its name is there.
    std::unique_ptr<e2e::Player> start(const fs::path& folder) {
        auto app = std::make_unique<e2e::Player>(xserver, folder, programs, bus.environment());
        EXPECT_TRUE(audiotest::waitUntil([&] { return listed().starts_with("svirac\n"); }))
            << "playerctl does not find the player";
        return app;
    }

    static void chooseFirstFile(const e2e::Player& app) {
        app.keys({"Tab", "Tab", "Tab", "Tab", "Down"}); // Play, Stop, drive, folder, file list
    }

    audiotest::ProgramResult playerctl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"playerctl", "--player=svirac"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return audiotest::runProgram(command, bus.environment());
    }

    std::string listed() const {
        return audiotest::runProgram({"playerctl", "--list-all"}, bus.environment()).output;
    }

    std::string status() const { return trimmed(playerctl({"status"}).output); }

    std::string metadata(const std::string& key) const {
        return trimmed(playerctl({"metadata", key}).output);
    }

    // A call that playerctl does not make, or refuses to make: a method
    // ("org.mpris.MediaPlayer2.Quit") with its arguments as dbus-send takes them.
    audiotest::ProgramResult call(const std::string& method,
                                  const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> command{"dbus-send",
                                         "--bus=" + bus.address(),
                                         "--print-reply=literal",
                                         "--dest=org.mpris.MediaPlayer2.svirac",
                                         "/org/mpris/MediaPlayer2",
                                         method};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return audiotest::runProgram(command, bus.environment());
    }

    int callRoot(const std::string& method) const {
        return call("org.mpris.MediaPlayer2." + method).exitCode;
    }

    // A property's value as dbus-send prints it, blanks and line breaks each
    // made one blank: "variant boolean false".
    std::string property(const std::string& interface, const std::string& name) const {
        const std::string printed =
            call("org.freedesktop.DBus.Properties.Get", {"string:" + interface, "string:" + name})
                .output;
        std::string value;
        for (const char c : printed) {
            if (std::isspace(static_cast<unsigned char>(c)) == 0) {
                value += c;
            } else if (!value.empty() && value.back() != ' ') {
                value += ' ';
            }
        }
        return trimmed(value.ends_with(' ') ? value.substr(0, value.size() - 1) : value);
    }

    std::size_t now() const { return recorder.samples().size(); }

    // How many message boxes are open.
    long boxes() const {
        const std::string found =
            audiotest::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^Svirac$"},
                                  {{"DISPLAY", xserver.display()}})
                .output;
        return std::count(found.begin(), found.end(), '\n');
    }

    audiotest::PulseServer pulse;
    audiotest::Recorder recorder{pulse};
    e2e::XServer xserver;
    e2e::SessionBus bus;
    audiotest::TempDir music{"svirac-mpris-music"};
};

struct Step {
    const char* command;
    bool plays;
};

TEST_F(MediaControls, EachCommandReachesTheButtonItStandsFor) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    EXPECT_EQ(status(), "Stopped");
    chooseFirstFile(*app);

    // Play-pause stops what plays and otherwise plays; pause stops, as the
    // window has no pause of its own.
    for (const Step step :
         {Step{"play-pause", true}, Step{"stop", false}, Step{"play", true},
          Step{"play-pause", false}, Step{"play-pause", true}, Step{"pause", false}}) {
        SCOPED_TRACE(step.command);
        const std::size_t before = now();
        ASSERT_EQ(playerctl({step.command}).exitCode, 0);
        if (step.plays) {
            EXPECT_TRUE(recorder.hears(toneHz, before));
            EXPECT_EQ(status(), "Playing");
        } else {
            EXPECT_TRUE(recorder.fallsSilent());
            EXPECT_EQ(status(), "Stopped");
        }
    }
    EXPECT_TRUE(app->running());
}

TEST_F(MediaControls, ASoundThatEndsOnItsOwnShowsStoppedAndSaysSo) {
    audiotest::writeTone(music / "short.wav", Format::wav, toneHz, 1.5);
    const auto app = start(music.path());
    // Prints the status whenever the player announces a change; it never asks.
    audiotest::ChildProcess::Options options{bus.environment(), music / "follow.log"};
    audiotest::ChildProcess follow({"playerctl", "--player=svirac", "--follow", "status"}, options);
    const auto followed = [&] { return lastLine(readFile(music / "follow.log")); };
    ASSERT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }));
    chooseFirstFile(*app);
    const std::size_t before = now();
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, before));
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Playing"; }));
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }))
        << "the end was not announced";
    EXPECT_EQ(status(), "Stopped");
}

TEST_F(MediaControls, TheWindowsOwnButtonsAnnounceWhatTheySent) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    // Prints the status whenever the player announces a change; it never asks.
    audiotest::ChildProcess::Options options{bus.environment(), music / "follow.log"};
    audiotest::ChildProcess follow({"playerctl", "--player=svirac", "--follow", "status"}, options);
    const auto followed = [&] { return lastLine(readFile(music / "follow.log")); };
    ASSERT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }));

    chooseFirstFile(*app);
    app->keys({"alt+p"});
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Playing"; }));
    app->keys({"alt+s"});
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }));
}

struct PropertyCase {
    const char* interface;
    const char* name;
    const char* value;
};

TEST_F(MediaControls, WhatThePlayerCannotDoIsSaidAndAskingForItChangesNothing) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    chooseFirstFile(*app);
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, now()));

    const char* const root = "org.mpris.MediaPlayer2";
    const char* const player = "org.mpris.MediaPlayer2.Player";
    for (const PropertyCase& c : {
             PropertyCase{root, "Identity", "variant Svirac"},
             PropertyCase{root, "DesktopEntry", "variant svirac"},
             PropertyCase{root, "CanQuit", "variant boolean true"},
             PropertyCase{root, "CanRaise", "variant boolean true"},
             PropertyCase{root, "HasTrackList", "variant boolean false"},
             PropertyCase{root, "CanSetFullscreen", "variant boolean false"},
             PropertyCase{root, "SupportedUriSchemes", "variant array [ ]"},
             PropertyCase{root, "SupportedMimeTypes", "variant array [ ]"},
             PropertyCase{player, "CanGoNext", "variant boolean false"},
             PropertyCase{player, "CanGoPrevious", "variant boolean false"},
             PropertyCase{player, "CanSeek", "variant boolean false"},
             PropertyCase{player, "CanPlay", "variant boolean true"},
             PropertyCase{player, "CanPause", "variant boolean true"},
             PropertyCase{player, "CanControl", "variant boolean true"},
             PropertyCase{player, "Rate", "variant double 1"},
             PropertyCase{player, "Volume", "variant double 1"},
         }) {
        EXPECT_EQ(property(c.interface, c.name), c.value) << c.interface << "." << c.name;
    }

    const std::string playerMethod = std::string(player) + ".";
    for (const auto& [method, arguments] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Next", {}},
             {"Previous", {}},
             {"Seek", {"int64:5000000"}},
             {"SetPosition", {"objpath:/org/svirac/Svirac/Track/0", "int64:5000000"}},
             {"OpenUri", {"string:file:///nowhere.wav"}},
         }) {
        EXPECT_EQ(call(playerMethod + method, arguments).exitCode, 0) << method;
    }
    EXPECT_EQ(playerctl({"volume", "0.2"}).exitCode, 0);
    EXPECT_EQ(trimmed(playerctl({"volume"}).output), "1.000000");

    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(recorder.hears(toneHz, now())) << "the sound did not go on";
    EXPECT_TRUE(app->running());
}

struct NameCase {
    const char* what;
    std::string onDisk; // the name's bytes
    std::string title;  // as UTF-8
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.what;
}

class Metadata : public MediaControls, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Metadata, TitleIsTheChosenNameAndUrlItsExactBytes) {
    const NameCase& c = GetParam();
    audiotest::writeTone(music / c.onDisk, Format::wav, toneHz, 1.0);
    const auto app = start(music.path());
    // playerctl prints an object path in quotes.
    EXPECT_EQ(metadata("mpris:trackid"), "'/org/mpris/MediaPlayer2/TrackList/NoTrack'");

    chooseFirstFile(*app);
    ASSERT_TRUE(audiotest::waitUntil([&] { return metadata("xesam:title") == c.title; }))
        << "title: " << metadata("xesam:title");
    const std::string url = metadata("xesam:url");
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    EXPECT_TRUE(isUriText(url)) << url;
    EXPECT_EQ(percentDecoded(url.substr(std::string("file://").size())),
              (fs::canonical(music.path()) / c.onDisk).string());
    EXPECT_TRUE(metadata("mpris:trackid").starts_with("'/org/svirac/"));
}

INSTANTIATE_TEST_SUITE_P(Names, Metadata,
                         ::testing::Values(NameCase{"blanks", "a low tone.wav", "a low tone.wav"},
                                           NameCase{"Cyrillic and blanks", "Ђурђевдан и песма.wav",
                                                    "Ђурђевдан и песма.wav"},
                                           NameCase{"Greek and percent", "τραγούδι 100%.wav",
                                                    "τραγούδι 100%.wav"},
                                           // Latin-1 é: the title shows the replacement character.
                                           NameCase{"a byte that is not UTF-8", "caf\xe9 song.wav",
                                                    "caf\xef\xbf\xbd song.wav"}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::ranges::replace_if(
                                 name, [](char c) { return std::isalnum(c) == 0; }, '_');
                             return name;
                         });

TEST_F(MediaControls, PlayWithNothingChosenOpensTheSameBoxAsTheButton) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 1.0);
    const auto app = start(music.path());
    // Answered at once, while the box waits for the user.
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    const auto box = app->waitForWindow("Svirac");
    ASSERT_TRUE(box) << "no error box after Play with nothing chosen";
    const std::string reason = mcitest::reasonFor(music.path() / "");
    EXPECT_NE(app->copyFocusedText().find(reason), std::string::npos);
    EXPECT_EQ(status(), "Stopped");

    // While the box is open nothing else of the window runs, but what comes
    // is kept, in order: Stop (which has nothing open to stop, and says why
    // in a box of its own), then Quit.
    ASSERT_EQ(playerctl({"stop"}).exitCode, 0);
    ASSERT_EQ(callRoot("Quit"), 0);
    EXPECT_EQ(status(), "Stopped"); // answered at once, from what is known
    EXPECT_FALSE(audiotest::waitUntil([&] { return boxes() > 1; }, std::chrono::seconds(1)));
    EXPECT_TRUE(app->running());

    app->keys({"Return"});
    EXPECT_TRUE(app->windowGone(*box));
    const auto stopBox = app->waitForWindow("Svirac");
    ASSERT_TRUE(stopBox) << "the Stop that came while the box was open was lost";
    EXPECT_NE(app->copyFocusedText().find(reason), std::string::npos);
    EXPECT_TRUE(app->running()) << "Quit ran before the Stop that came first";

    app->keys({"Return"});
    EXPECT_TRUE(app->windowGone(*stopBox));
    EXPECT_EQ(app->waitForExit(), std::optional<int>(0))
        << "the Quit that came while the box was open was lost";
}

TEST_F(MediaControls, QuitClosesTheWindowAsItsCloseButtonDoes) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    chooseFirstFile(*app);
    const std::size_t before = now();
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, before));

    EXPECT_EQ(callRoot("Quit"), 0);
    EXPECT_EQ(app->waitForExit(), std::optional<int>(0));
    EXPECT_TRUE(recorder.fallsSilent());
    EXPECT_EQ(listed().find("svirac"), std::string::npos);
}

TEST_F(MediaControls, RaiseGivesTheWindowTheFocus) {
    const auto app = start(music.path());
    const auto x = [&](const std::vector<std::string>& arguments) {
        return audiotest::runProgram(arguments, {{"DISPLAY", xserver.display()}});
    };
    const std::string root = lastLine(x({"xdotool", "search", "--maxdepth", "0", ""}).output);
    ASSERT_EQ(x({"xdotool", "windowfocus", "--sync", root}).exitCode, 0);
    const auto focused = [&] { return trimmed(x({"xdotool", "getwindowfocus"}).output); };
    ASSERT_NE(focused(), app->window());

    EXPECT_EQ(callRoot("Raise"), 0);
    EXPECT_TRUE(audiotest::waitUntil([&] { return focused() == app->window(); }))
        << "the focus is on " << focused();
}

TEST_F(MediaControls, ASecondPlayerTakesAnInstanceName) {
    const auto first = start(music.path());
    const auto second =
        std::make_unique<e2e::Player>(xserver, music.path(), programs, bus.environment());
    EXPECT_TRUE(audiotest::waitUntil([&] {
        return listed().find("svirac.instance") != std::string::npos;
    })) << listed();
    EXPECT_NE(listed().find("svirac\n"), std::string::npos) << listed();
}

TEST_F(MediaControls, WithoutASessionBusThePlayerPlaysAndSaysNothing) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    e2e::Player app(xserver, music.path(), programs);
    chooseFirstFile(app);
    const std::size_t before = now();
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(toneHz, before));
    app.keys({"Escape"});
    EXPECT_TRUE(recorder.fallsSilent());
    EXPECT_EQ(listed().find("svirac"), std::string::npos) << "the player found a bus after all";

    app.askToClose();
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0)) << app.errors();
    EXPECT_EQ(app.errors(), "");
}

} // namespace
