// Without a reachable sound output the service must say so rather than
// pretend to play, and a sound server dying mid-play must not bring it down.
#include "mci/testing/in_process.h"
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using audiotest::Format;
using audiotest::waitUntil;
using mcitest::mode;
using mcitest::openCommand;
using mcitest::position;
using mcitest::query;
using mcitest::send;
namespace fs = std::filesystem;

// Looks only for the device directory, not for a card that works; the fixture skips its tests when
// it is there.
bool hasSoundCard() {
    return fs::exists("/dev/snd");
}

// Points both sound server variables at sockets inside the test's own directory, where nothing
// listens, so an open finds no output unless a test sets one. Each test gets a fresh directory and
// a one-second tone.
class NoServer : public testing::Test {
protected:
    void SetUp() override {
        if (hasSoundCard()) {
            // Skipping leaves SetUp here, before the environment is changed or the tone written;
            // TearDown still runs.
            GTEST_SKIP() << "a sound card would answer where no server does";
        }
        const std::string deadSocket = "unix:" + (dir_ / "no-server-here").string();
        setenv("PULSE_SERVER", deadSocket.c_str(), 1);
        setenv("PIPEWIRE_REMOTE", (dir_ / "no-pipewire-here").c_str(), 1);
        audiotest::writeTone(tone_, Format::wav, 440.0, 1.0);
    }
    void TearDown() override {
        // Closes whatever a test left open, such as the alias of a failed open, since the service
        // lives in this process and outlasts the fixture.
        send("close all");
        mci::testing::setAudioOutput("");
    }

    audiotest::TempDir dir_;
    // Must stay below dir_, because members are initialised in order and this path is built from
    // it.
    fs::path tone_ = dir_ / "tone.wav";
};

// A failed open still leaves the alias behind: later commands repeat the reason for the failure
// instead of calling the device unknown, and the alias has to be closed like any other.
TEST_F(NoServer, OpenSaysNoAudioOutputAndSoDoesEveryLaterCommand) {
    ASSERT_EQ(send(openCommand(tone_, "tune")), mci::noAudioOutput);
    EXPECT_EQ(send("play tune"), mci::noAudioOutput);
    EXPECT_EQ(query("status tune position").error, mci::noAudioOutput);
    EXPECT_EQ(send("close tune"), mci::ok);
}

TEST_F(NoServer, TestOutputRouteStandsInUntilCleared) {
    // With sync=true the sink keeps to the clock, so the one-second tone takes about a second and
    // a position of 200 ms can be seen before it stops.
    mci::testing::setAudioOutput("fakesink sync=true");
    ASSERT_EQ(send(openCommand(tone_, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_TRUE(waitUntil([] { return position("tune") >= 200; }));
    EXPECT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }));
    ASSERT_EQ(send("close tune"), mci::ok);

    mci::testing::setAudioOutput("");
    EXPECT_EQ(send(openCommand(tone_, "tune")), mci::noAudioOutput);
}

TEST_F(NoServer, OpenGivesUpOnAnOutputThatNeverTakesSound) {
    // Holds the first buffer longer than open waits, so preroll never ends in time.
    mci::testing::setAudioOutput("identity sleep-time=6000000 ! fakesink");
    // The sleep is given in microseconds, so the first buffer is held for six seconds and open has
    // to give up before that. The timeout then stays with the alias until it is closed.
    ASSERT_EQ(send(openCommand(tone_, "tune")), mci::openTimedOut);
    EXPECT_EQ(send("play tune"), mci::openTimedOut);
    EXPECT_EQ(send("close tune"), mci::ok);
}

// Decoded sound that no output format takes looks to the decoder like a
// broken file; the service must not blame the file.
TEST(SinklessServer, IsNoAudioOutputNotADamagedFile) {
    audiotest::TempDir dir;
    const audiotest::PulseServer server;
    // The server keeps running but loses its null sink, which differs from having no server to
    // reach. A failed unload ends the test here, since the open would then prove nothing.
    ASSERT_EQ(audiotest::runProgram({"pactl", "unload-module", "module-null-sink"}).exitCode, 0);
    const fs::path file = dir / "tone.mp3";
    audiotest::writeTone(file, Format::mp3, 440.0, 1.0);
    EXPECT_EQ(send(openCommand(file, "tune")), mci::noAudioOutput);
    EXPECT_EQ(send("play tune"), mci::noAudioOutput);
    EXPECT_EQ(send("close tune"), mci::ok);
}

TEST(ServerDeath, IsReportedAsNoAudioOutputAndARestartedServerPlaysAgain) {
    audiotest::TempDir dir;
    audiotest::PulseServer server;
    const fs::path file = dir / "long.wav";
    // Ten seconds of sound, so that playback is still far from its end when the server is killed.
    audiotest::writeTone(file, Format::wav, 440.0, 10.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 200; }));

    server.kill();
    // Waits for any error, then compares the code, so a wrong one is reported as a mismatch and
    // not as a timeout.
    EXPECT_TRUE(waitUntil([] { return query("status tune mode").error != mci::ok; }));
    EXPECT_EQ(query("status tune mode").error, mci::noAudioOutput);
    EXPECT_EQ(send("play tune"), mci::noAudioOutput);
    EXPECT_EQ(send("close tune"), mci::ok);

    server.restart();
    // The alias is free again because the failed one was closed above; playing after the restart
    // takes a new open.
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_TRUE(waitUntil([] { return position("tune") >= 200; }));
    EXPECT_EQ(send("close tune"), mci::ok);
}

} // namespace
