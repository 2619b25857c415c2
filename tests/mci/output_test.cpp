// Where the sound goes: to the first sound system that answers, PulseAudio
// or PipeWire as Debian's desktops run them, in a stream that tells volume
// mixers who plays what; and a stopped sound server costs a bounded wait and
// "no sound output", never a player frozen for half a minute.
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <cstddef>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using audiotest::Format;
using audiotest::SoundSystem;
using mcitest::openCommand;
using mcitest::position;
using mcitest::send;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double toneHz = 440.0;

// The sound client's own waits on a stopped server are 30 s a request; the
// service's bound is a few seconds for each step, whatever the server does.
constexpr auto answerLimit = 10s;

std::string testName(const testing::TestParamInfo<SoundSystem>& info) {
    return audiotest::nameOf(info.param);
}

class Output : public testing::TestWithParam<SoundSystem> {
protected:
    void TearDown() override { send("close all"); }

    fs::path tone(Format format, const std::string& name, double seconds) {
        fs::path file = dir_ / name;
        audiotest::writeTone(file, format, toneHz, seconds);
        return file;
    }

    // The streams the server plays, with their properties, as a volume
    // mixer sees them: through PulseAudio's protocol where it is spoken,
    // otherwise through PipeWire's, which spells some keys and values its
    // own way.
    bool nativePipeWire() const { return GetParam() == SoundSystem::pipeWireAlone; }

    std::string streams() const {
        if (nativePipeWire()) {
            return audiotest::runProgram({"pw-dump"}).output;
        }
        return audiotest::runProgram({"pactl", "list", "sink-inputs"}).output;
    }

    std::string property(const std::string& key, const std::string& value) const {
        return nativePipeWire() ? "\"" + key + "\": \"" + value + "\""
                                : key + " = \"" + value + "\"";
    }

    audiotest::TempDir dir_;
    audiotest::SoundServer server_{GetParam()};
};

// The file's own title tag must not rename the stream: the mixer shows the
// name the person chose the file by.
TEST_P(Output, PlaysAndTellsTheDesktopWhoPlaysWhichFile) {
    const fs::path file = tone(Format::mp3Tagged, "Evening song.mp3", 10.0);
    audiotest::Recorder recorder(server_);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(recorder.hears(toneHz, 0));

    std::string listed;
    const auto shows = [&](const std::string& key, const std::string& value) {
        return listed.find(property(key, value)) != std::string::npos;
    };
    EXPECT_TRUE(audiotest::waitUntil([&] {
        listed = streams();
        return shows("media.name", "Evening song.mp3");
    })) << listed;
    EXPECT_TRUE(shows("application.name", "Svirac")) << listed;
    EXPECT_TRUE(shows("application.id", "org.svirac.Svirac")) << listed;
    EXPECT_TRUE(nativePipeWire() ? shows("application.icon-name", "svirac")
                                 : shows("application.icon_name", "svirac"))
        << listed;
    EXPECT_TRUE(shows("media.role", nativePipeWire() ? "Music" : "music")) << listed;
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, Output,
                         testing::Values(SoundSystem::pulseAudio, SoundSystem::pipeWire,
                                         SoundSystem::pipeWireAlone),
                         testName);

// ---- The sound server idles once the sound ends ----------------------------

// What the server says of the capture sink and of the player's stream, as
// its own tools show them: PulseAudio's protocol (the bridge's, on
// PipeWire), otherwise PipeWire's node states.
class Idle : public Output {
protected:
    // Whether nothing keeps the sound card awake: the sink idle or
    // suspended, the player's stream corked or gone.
    bool serverIdles() const {
        if (nativePipeWire()) {
            const std::string nodes = audiotest::runProgram({"pw-dump"}).output;
            return nodes.find("\"state\": \"running\"") == std::string::npos;
        }
        const std::string sinks = audiotest::runProgram({"pactl", "list", "sinks", "short"}).output;
        const bool sinkRuns = sinks.find("RUNNING") != std::string::npos;
        return !sinkRuns && streams().find("Corked: no") == std::string::npos;
    }
};

// Nothing records the sink here: a recording keeps it running. A long sound
// shows what the server does while one plays, and after a stop; a short one
// what it does after the sound's own end.
TEST_P(Idle, AfterTheEndAsAfterAStopAndPlayStartsOver) {
    ASSERT_EQ(send(openCommand(tone(Format::wav, "long.wav", 30.0), "long")), mci::ok);
    ASSERT_EQ(send("play long"), mci::ok);
    ASSERT_TRUE(audiotest::waitUntil([this] { return !serverIdles(); })) << "the sound never ran";
    ASSERT_EQ(send("stop long"), mci::ok);
    EXPECT_TRUE(audiotest::waitUntil([this] { return serverIdles(); })) << streams();

    ASSERT_EQ(send(openCommand(tone(Format::wav, "short.wav", 1.0), "short")), mci::ok);
    ASSERT_EQ(send("play short"), mci::ok);
    ASSERT_TRUE(audiotest::waitUntil([] { return mcitest::mode("short") == "stopped"; }));
    EXPECT_TRUE(audiotest::waitUntil([this] { return serverIdles(); })) << streams();
    EXPECT_NEAR(position("short"), 1000, 100);

    ASSERT_EQ(send("play short"), mci::ok);
    EXPECT_EQ(mcitest::mode("short"), "playing");
    EXPECT_LT(position("short"), 500) << "play after the end starts from the beginning";
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, Idle,
                         testing::Values(SoundSystem::pulseAudio, SoundSystem::pipeWire,
                                         SoundSystem::pipeWireAlone),
                         testName);

// ---- A sound server stopped (SIGSTOP) --------------------------------------

class StoppedServer : public Output {
protected:
    // Sends a command and tells how long the answer took.
    static std::chrono::milliseconds timed(const std::string& command, MCIERROR& result) {
        const auto start = Clock::now();
        result = send(command);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    void expectAnswerInTime(const std::string& command, MCIERROR expected) {
        MCIERROR result = mci::ok;
        const auto took = timed(command, result);
        EXPECT_EQ(result, expected) << command;
        EXPECT_LT(took, answerLimit) << command << " waited on the stopped server";
    }

    // After the server continues, the same service plays again.
    void expectPlaysOnceContinued(const fs::path& file) {
        server_.process().thaw();
        audiotest::Recorder recorder(server_);
        ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
        ASSERT_EQ(send("play tune"), mci::ok);
        EXPECT_TRUE(recorder.hears(toneHz, 0));
    }
};

TEST_P(StoppedServer, OpenSaysNoOutputInTimeAndPlaysOnceItContinues) {
    const fs::path file = tone(Format::wav, "tone.wav", 3.0);
    server_.process().freeze();
    expectAnswerInTime(openCommand(file, "tune"), mci::noAudioOutput);
    expectAnswerInTime("play tune", mci::noAudioOutput);
    expectAnswerInTime("close tune", mci::ok);
    expectPlaysOnceContinued(file);
}

// An MP3's decoder asks the output which formats it plays before it decodes
// anything, so the sound never reaches the output at all.
TEST_P(StoppedServer, WhilePlayingEveryCommandAnswersInTime) {
    const fs::path file = tone(Format::mp3, "tone.mp3", 30.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(audiotest::waitUntil([] { return position("tune") >= 200; }));

    server_.process().freeze();
    MCIERROR stopped = mci::ok;
    EXPECT_LT(timed("stop tune", stopped), answerLimit) << "stop waited on the stopped server";
    expectAnswerInTime("close tune", mci::ok);
    expectAnswerInTime(openCommand(file, "tune"), mci::noAudioOutput);
    expectPlaysOnceContinued(file);
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, StoppedServer,
                         testing::Values(SoundSystem::pulseAudio, SoundSystem::pipeWire), testName);

// ---- PipeWire's sink starting its buffers slowly ---------------------------

// Stands for a streaming thread that a busy machine holds up just while it
// starts PipeWire's buffer pool for the output, with the pool's lock held:
// every start of a pool takes that long for as long as this lives. Whatever
// PipeWire's own thread tells the sink meanwhile has to wait for the pool.
class SlowPoolStarts {
public:
    explicit SlowPoolStarts(std::chrono::milliseconds delay) : delay_(delay) {
        gst_init(nullptr, nullptr);
        // The pool's type exists once a sink has been made.
        GstElement* sink = gst_element_factory_make("pipewiresink", nullptr);
        if (sink == nullptr) {
            return;
        }
        gst_object_unref(gst_object_ref_sink(sink));
        signal_ = g_signal_lookup("activated", g_type_from_name("GstPipeWirePool"));
        if (signal_ != 0) {
            hook_ = g_signal_add_emission_hook(signal_, 0, holdUp, this, nullptr);
        }
    }
    ~SlowPoolStarts() {
        if (hook_ != 0) {
            g_signal_remove_emission_hook(signal_, hook_);
        }
    }
    SlowPoolStarts(const SlowPoolStarts&) = delete;
    SlowPoolStarts& operator=(const SlowPoolStarts&) = delete;

    bool inPlace() const { return hook_ != 0; }

private:
    static gboolean holdUp(GSignalInvocationHint* /*hint*/, guint /*count*/,
                           const GValue* /*values*/, gpointer self) {
        std::this_thread::sleep_for(static_cast<SlowPoolStarts*>(self)->delay_);
        return TRUE;
    }

    std::chrono::milliseconds delay_;
    guint signal_ = 0;
    gulong hook_ = 0;
};

// PipeWire tells the sink its stream's format as the stream starts, which is
// when play begins; a pool started by the first sound at that moment met it
// with the locks the other way round, and play never made a sound again.
TEST(PipeWireOutput, PlaysAndStopsWhenItsBuffersStartSlowly) {
    audiotest::TempDir dir;
    const audiotest::SoundServer server(SoundSystem::pipeWireAlone);
    const SlowPoolStarts slow(300ms);
    ASSERT_TRUE(slow.inPlace()) << "PipeWire's GStreamer sink is not installed";
    const fs::path file = dir / "tone.wav";
    audiotest::writeTone(file, Format::wav, toneHz, 30.0);
    audiotest::Recorder recorder(server);

    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_TRUE(recorder.hears(toneHz, 0));
    ASSERT_EQ(send("stop tune"), mci::ok);
    ASSERT_TRUE(recorder.fallsSilent());

    // Play after a stop starts the output afresh, and sounds as the first did.
    const std::size_t resumed = recorder.samples().size();
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_TRUE(recorder.hears(toneHz, resumed)) << recorder.heardFrom(resumed);
    EXPECT_EQ(send("close tune"), mci::ok);
}

} // namespace
