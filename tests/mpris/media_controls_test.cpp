// The player as the desktop's media controls and media keys reach it: the
// real svirac on a private X server, sound server and session bus, driven by
// playerctl, the media controls' own command-line client, and by dbus-send
// for what playerctl has no command for.
#include "tests/support/analysis.h"
#include "tests/support/desktop_session.h"
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/session_bus.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>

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

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every PlaybackStatus the player announces, and when the monitor had it, as
// dbus-monitor sees them: it only listens.
class Announcements {
public:
    struct Announced {
        double time; // seconds since the epoch, as the monitor stamps it
        std::string status;
    };

    Announcements(const e2e::SessionBus& bus, const fs::path& log)
        : log_(log), monitor_({"dbus-monitor", "--address", bus.address(),
                               "type='signal',interface='org.freedesktop.DBus.Properties',"
                               "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'"},
                              audiotest::ChildProcess::Options{bus.environment(), log}) {}

    // The monitor prints the bus's greeting once it listens.
    bool listening() const {
        return audiotest::waitUntil([this] { return !readFile(log_).empty(); });
    }

    std::vector<Announced> statuses() const {
        std::vector<Announced> found;
        std::istringstream lines(readFile(log_));
        double time = 0;
        bool statusNext = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("signal time=")) {
                time = std::stod(line.substr(std::string("signal time=").size()));
            } else if (line.find("string \"PlaybackStatus\"") != std::string::npos) {
                statusNext = true;
            } else if (statusNext) {
                const auto open = line.find('"');
                found.push_back({time, line.substr(open + 1, line.rfind('"') - open - 1)});
                statusNext = false;
            }
        }
        return found;
    }

private:
    fs::path log_;
    audiotest::ChildProcess monitor_;
};

class MediaControls : public ::testing::Test {
protected:
    // The player on the test's bus, once its name is there.
    // turnsLogged: the player's standard error lists its keys, its waits and
    // the work it kept (see errors()), for a test to show when it fails.
    std::unique_ptr<e2e::Player> start(const fs::path& folder, bool turnsLogged = false) {
        audiotest::EnvironmentChanges environment = bus.environment();
        if (turnsLogged) {
            environment.emplace_back("QT_LOGGING_RULES", "svirac.turns.debug=true");
        }
        auto app = std::make_unique<e2e::Player>(xserver, folder, programs, environment);
        EXPECT_TRUE(audiotest::waitUntil([&] { return listed().starts_with("svirac\n"); }))
            << "playerctl does not find the player";
        return app;
    }

    static void chooseFirstFile(const e2e::Player& app) {
        app.keys({"Tab", "Tab", "Tab", "Tab"}); // Play, Stop, drive, folder, file list
        EXPECT_TRUE(app.moveInListTo("Home", [](const std::string& row) { return !row.empty(); }))
            << "the file list stayed empty";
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

    // Seconds, from the Position property itself (playerctl makes up its own
    // for a player that is not playing).
    double position() const {
        const std::string printed = property("org.mpris.MediaPlayer2.Player", "Position");
        const std::string prefix = "variant int64 ";
        return printed.starts_with(prefix) ? std::stod(printed.substr(prefix.size())) / 1e6 : -1.0;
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

    // After Play the media controls ask the service about the sound, in a
    // turn of the window's own, while which the window takes no keys; its end
    // shows as the sound's length.
    bool learnedWhatPlays() const {
        return audiotest::waitUntil([this] { return !metadata("mpris:length").empty(); });
    }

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
    // Outside the music: a log in the folder shown would be listed among
    // the files, first or not as it comes, and be chosen for a sound.
    audiotest::TempDir logs{"svirac-mpris-logs"};
};

struct Step {
    const char* command;
    bool sounds;
    const char* status;
};

TEST_F(MediaControls, EachCommandReachesTheButtonItStandsFor) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    EXPECT_EQ(status(), "Stopped");
    chooseFirstFile(*app);

    // Play-pause pauses what plays, goes on with what is paused and otherwise
    // presses Play; stop presses Stop, and pause pauses.
    for (const Step step : {Step{"play-pause", true, "Playing"}, Step{"stop", false, "Stopped"},
                            Step{"play", true, "Playing"}, Step{"play-pause", false, "Paused"},
                            Step{"play-pause", true, "Playing"}, Step{"pause", false, "Paused"},
                            Step{"stop", false, "Stopped"}}) {
        SCOPED_TRACE(step.command);
        const std::size_t before = now();
        ASSERT_EQ(playerctl({step.command}).exitCode, 0);
        if (step.sounds) {
            EXPECT_TRUE(recorder.hears(toneHz, before));
        } else {
            EXPECT_TRUE(recorder.fallsSilent());
        }
        EXPECT_TRUE(audiotest::waitUntil([&] { return status() == step.status; })) << status();
    }
    EXPECT_TRUE(app->running());
}

// The service's stop keeps the sound where it is: the media controls' pause
// goes on from there, while the window's Play starts the file over.
TEST_F(MediaControls, PauseGoesOnWhereItWasAndTheWindowsPlayStartsOver) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    ASSERT_EQ(playerctl({"pause"}).exitCode, 0);
    EXPECT_FALSE(audiotest::waitUntil([&] { return boxes() > 0; }, std::chrono::seconds(1)))
        << "pause with nothing playing pressed Stop";
    chooseFirstFile(*app);
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, now()));
    ASSERT_TRUE(audiotest::waitUntil([&] { return position() >= 2.0; }));

    ASSERT_EQ(playerctl({"pause"}).exitCode, 0);
    ASSERT_TRUE(audiotest::waitUntil([&] { return status() == "Paused"; }));
    ASSERT_TRUE(recorder.fallsSilent());
    const double pausedAt = position();
    EXPECT_NEAR(position(), pausedAt, 0.001) << "the position moved while paused";

    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    EXPECT_TRUE(recorder.hears(toneHz, now()));
    EXPECT_TRUE(audiotest::waitUntil([&] { return status() == "Playing"; }));
    EXPECT_GE(position(), pausedAt) << "play after pause started over";

    // While it plays, Play presses the window's Play.
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    EXPECT_TRUE(audiotest::waitUntil([&] { return position() < pausedAt - 1.0; }))
        << "the window's Play did not start over";
}

TEST_F(MediaControls, ASoundThatEndsOnItsOwnShowsStoppedAndSaysSo) {
    audiotest::writeTone(music / "short.wav", Format::wav, toneHz, 1.5);
    const auto app = start(music.path(), true);
    // Prints the status whenever the player announces a change; it never asks.
    audiotest::ChildProcess::Options options{bus.environment(), logs / "follow.log"};
    audiotest::ChildProcess follow({"playerctl", "--player=svirac", "--follow", "status"}, options);
    const auto followed = [&] { return lastLine(readFile(logs / "follow.log")); };
    ASSERT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }));
    chooseFirstFile(*app);
    const std::size_t before = now();
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, before))
        << recorder.heardFrom(before) << "; the media controls said " << followed()
        << "\nthe player's turns:\n"
        << app->errors();
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Playing"; }));
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }))
        << "the end was not announced";
    EXPECT_EQ(status(), "Stopped");
}

// What the player is to announce next, and the time it must come by: a
// second after the test saw the change happen (or the sound that follows it).
struct Expected {
    std::string status;
    double notBefore;
    double notAfter;
};

void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.status << " in [" << std::fixed << e.notBefore << ", " << e.notAfter << "]";
}

constexpr double bound = 1.0;

TEST_F(MediaControls, EveryChangeOfWhatPlaysIsAnnouncedInOrderWithinASecond) {
    constexpr double shortSeconds = 1.5;
    // PulseAudio asks music to be held while a phone stream plays.
    const auto loaded = audiotest::runProgram({"pactl", "load-module", "module-role-cork"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.errors;
    audiotest::writeTone(music / "a short.wav", Format::wav, toneHz, shortSeconds);
    audiotest::writeTone(music / "b long.wav", Format::wav, toneHz, 30.0);
    audiotest::writeTextFile(music / "c broken.wav", "not a sound at all");
    const audiotest::TempDir phone("svirac-mpris-phone");
    audiotest::writeTone(phone / "ringing.wav", Format::wav, 880.0, 60.0);
    const auto phoneRings = [] {
        return audiotest::runProgram({"pactl", "list", "sink-inputs"})
                   .output.find("media.role = \"phone\"") != std::string::npos;
    };
    const auto app = start(music.path());
    const Announcements announced(bus, logs / "monitor.log");
    ASSERT_TRUE(announced.listening());
    std::vector<Expected> expected;
    const auto announcedSoFar = [&] { return announced.statuses().size() >= expected.size(); };
    // Announced before the sound is heard, which follows it.
    const auto play = [&] {
        const double asked = wallClockNow();
        const std::size_t before = now();
        ASSERT_EQ(playerctl({"play"}).exitCode, 0);
        ASSERT_TRUE(recorder.hears(toneHz, before));
        expected.push_back({"Playing", asked, wallClockNow() + bound});
        ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));
        ASSERT_TRUE(learnedWhatPlays());
    };

    chooseFirstFile(*app);
    ASSERT_NO_FATAL_FAILURE(play());
    // Its own end: not before the sound can have ended, and a second after.
    const double shortPlays = expected.back().notBefore;
    expected.push_back(
        {"Stopped", shortPlays + shortSeconds, expected.back().notAfter + shortSeconds + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));

    app->keys({"Down"}); // b long.wav
    ASSERT_NO_FATAL_FAILURE(play());
    double asked = wallClockNow();
    ASSERT_EQ(playerctl({"stop"}).exitCode, 0);
    expected.push_back({"Stopped", asked, wallClockNow() + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));
    ASSERT_NO_FATAL_FAILURE(play());

    // A call: the sound server holds the sound while it rings, and lets it go
    // on after it.
    asked = wallClockNow();
    auto ringing = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"paplay", "--property=media.role=phone",
                                 (phone / "ringing.wav").string()},
        audiotest::ChildProcess::Options{});
    ASSERT_TRUE(audiotest::waitUntil(phoneRings));
    expected.push_back({"Paused", asked, wallClockNow() + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));
    asked = wallClockNow();
    ringing.reset();
    ASSERT_TRUE(audiotest::waitUntil([&] { return !phoneRings(); }));
    expected.push_back({"Playing", asked, wallClockNow() + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));

    // A Play that fails has closed what played; its box comes after.
    app->keys({"Down"}); // c broken.wav
    asked = wallClockNow();
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    const auto box = app->waitForWindow("Svirac");
    ASSERT_TRUE(box);
    expected.push_back({"Stopped", asked, wallClockNow() + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));
    app->keys({"Return"});
    ASSERT_TRUE(app->windowGone(*box));

    // A failure while it plays: the sound server goes. (The chosen file is
    // made a sound: no key need reach the window, which takes none while the
    // failed Play's turn looks at the folder.)
    audiotest::writeTone(music / "c broken.wav", Format::wav, toneHz, 30.0);
    ASSERT_NO_FATAL_FAILURE(play());
    asked = wallClockNow();
    pulse.kill();
    expected.push_back({"Stopped", asked, wallClockNow() + bound});
    ASSERT_TRUE(audiotest::waitUntil(announcedSoFar));

    const std::vector<Announcements::Announced> statuses = announced.statuses();
    ASSERT_EQ(statuses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(expected[i]));
        EXPECT_EQ(statuses[i].status, expected[i].status) << "announcement " << i;
        EXPECT_GE(statuses[i].time, expected[i].notBefore) << "announcement " << i;
        EXPECT_LE(statuses[i].time, expected[i].notAfter) << "announcement " << i;
    }
}

TEST_F(MediaControls, TheWindowsOwnButtonsAnnounceWhatTheySent) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    // Prints the status whenever the player announces a change; it never asks.
    audiotest::ChildProcess::Options options{bus.environment(), logs / "follow.log"};
    audiotest::ChildProcess follow({"playerctl", "--player=svirac", "--follow", "status"}, options);
    const auto followed = [&] { return lastLine(readFile(logs / "follow.log")); };
    ASSERT_TRUE(audiotest::waitUntil([&] { return followed() == "Stopped"; }));

    chooseFirstFile(*app);
    app->keys({"alt+p"});
    EXPECT_TRUE(audiotest::waitUntil([&] { return followed() == "Playing"; }));
    ASSERT_TRUE(learnedWhatPlays());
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
             PropertyCase{root, "DesktopEntry", "variant org.svirac.Svirac"},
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

// ---- What plays: its own tags, its length, where it is ---------------------

struct TagCase {
    const char* what;
    Format format;
    const char* name;
    bool tagged;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.what;
}

class WhatPlays : public MediaControls, public ::testing::WithParamInterface<TagCase> {};

TEST_P(WhatPlays, MetadataHoldsItsTagsAndLengthAndTheTitleFallsBackToTheName) {
    const TagCase& c = GetParam();
    constexpr double seconds = 3.0;
    const audiotest::SoundTags tags{"Ђурђевдан", "Svirac", "Tones"};
    if (c.tagged) {
        audiotest::writeTaggedTone(music / c.name, c.format, tags, seconds);
    } else {
        audiotest::writeTone(music / c.name, c.format, toneHz, seconds);
    }
    const auto app = start(music.path());
    chooseFirstFile(*app);
    ASSERT_TRUE(audiotest::waitUntil([&] { return metadata("xesam:title") == c.name; }))
        << "before Play: the chosen name, " << metadata("xesam:title");
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(audiotest::waitUntil([&] { return !metadata("mpris:length").empty(); }))
        << "the length never came";

    EXPECT_NEAR(std::stod(metadata("mpris:length")), seconds * 1e6, seconds * 1e6 * 0.05);
    EXPECT_EQ(metadata("xesam:title"), c.tagged ? tags.title : c.name);
    EXPECT_EQ(metadata("xesam:artist"), c.tagged ? tags.artist : "");
    EXPECT_EQ(metadata("xesam:album"), c.tagged ? tags.album : "");
    // Once it has ended, it is still what Play plays.
    ASSERT_TRUE(audiotest::waitUntil([&] { return status() == "Stopped"; }));
    EXPECT_EQ(metadata("xesam:title"), c.tagged ? tags.title : c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WhatPlays,
    ::testing::Values(TagCase{"Mp3", Format::mp3, "song.mp3", true},
                      TagCase{"Flac", Format::flac, "song.flac", true},
                      TagCase{"OggVorbis", Format::oggVorbis, "song.ogg", true},
                      TagCase{"M4a", Format::m4a, "song.m4a", true},
                      TagCase{"WavWithoutTags", Format::wav, "plain tone.wav", false}),
    [](const auto& info) { return std::string(info.param.what); });

// Position is what was heard: while the sound plays, and where a stop left it.
TEST_F(MediaControls, PositionIsWhereTheSoundIs) {
    audiotest::writeTone(music / "a tone.wav", Format::wav, toneHz, 30.0);
    const auto app = start(music.path());
    EXPECT_EQ(position(), 0.0);
    chooseFirstFile(*app);
    const std::size_t before = now();
    ASSERT_EQ(playerctl({"play"}).exitCode, 0);
    ASSERT_TRUE(recorder.hears(toneHz, before));
    double earlier = position();
    ASSERT_TRUE(audiotest::waitUntil([&] {
        const double later = position();
        EXPECT_GE(later, earlier) << "the position went back while playing";
        earlier = later;
        return later >= 2.0;
    }));

    ASSERT_EQ(playerctl({"stop"}).exitCode, 0);
    ASSERT_TRUE(recorder.fallsSilent());
    const std::vector<std::int16_t> heard = recorder.samples();
    const auto sounding = std::count_if(
        heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end(),
        [](std::int16_t sample) { return std::abs(sample) > audiotest::silenceThreshold; });
    // A sine is above the threshold nearly all the time.
    const double heardSeconds = static_cast<double>(sounding) / audiotest::PulseServer::sampleRate;
    EXPECT_NEAR(position(), heardSeconds, 0.3);
    const double stoppedAt = position();
    EXPECT_TRUE(audiotest::waitUntil([&] { return status() == "Stopped"; }));
    EXPECT_EQ(position(), stoppedAt) << "the position moved after the stop";
}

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
