// The service on real files made with GStreamer, playing into a private
// PulseAudio server whose null sink lets the tests hear the result.
#include "mci/testing/in_process.h"
#include "tests/support/analysis.h"
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <array>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using audiotest::Format;
using audiotest::waitUntil;
using mcitest::length;
using mcitest::mode;
using mcitest::openCommand;
using mcitest::position;
using mcitest::query;
using mcitest::send;
namespace fs = std::filesystem;

// Text commands sent to the service meet real sound files, and the tests read back result codes,
// modes, positions, tags and recorded samples. The fixture Service owns a folder and a sound
// server for each test; the fixtures derived from it add a table of cases or a phone call. A
// typical test writes a file, opens it under an alias, plays it and polls with waitUntil, because
// the sound advances on its own while the test runs. The capture rate turns counts of recorded
// samples into seconds: that many samples are one second.
constexpr int captureRate = audiotest::PulseServer::sampleRate;

class Service : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, also after a failed ASSERT, so devices are
    // closed while their server and files still exist. It also frees aliases such as "tune", which
    // the next test in the same process uses again.
    void TearDown() override { send("close all"); }

    // Name and format are independent, which lets the tables put an MP3 under "mp3.wav". Called
    // with a name alone it writes a WAV of 440 Hz and two seconds.
    fs::path tone(const std::string& name, Format format = Format::wav, double hertz = 440.0,
                  double seconds = 2.0) {
        fs::path file = dir_ / name;
        audiotest::writeTone(file, format, hertz, seconds);
        return file;
    }

    // Declared before the server and so destroyed after it: the folder goes once the server has
    // stopped.
    audiotest::TempDir dir_;
    audiotest::PulseServer server_;
};

// ---- Every format opens, knows its length and plays -----------------------

struct FormatCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in its table.
    std::string name;
    Format format;
    std::string fileName;
    bool lengthFromHeader; // otherwise only estimated from the first frames
};

void PrintTo(const FormatCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring a second testing::Test
// base beside the one that Service already has.
class EveryFormat : public Service, public testing::WithParamInterface<FormatCase> {};

TEST_P(EveryFormat, OpensWithLengthAndPlays) {
    const FormatCase& testCase = GetParam();
    if (!audiotest::canWrite(testCase.format)) {
        GTEST_SKIP() << "needs a GStreamer encoder for this format (scripts/setup.sh installs it)";
    }
    const fs::path file = tone(testCase.fileName, testCase.format, 440.0, 2.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    // Opening must not start the sound: the device answers "stopped" at position 0 until it is
    // told to play.
    EXPECT_EQ(mode("tune"), "stopped");
    EXPECT_EQ(position("tune"), 0);
    if (testCase.lengthFromHeader) {
        EXPECT_NEAR(length("tune"), 2000, 100);
    } else {
        // For an estimated length only a lower bound is asked: anything above 500 ms passes for a
        // tone of 2000 ms.
        EXPECT_GT(length("tune"), 500);
    }
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_EQ(mode("tune"), "playing");
    // The mode alone would not show that sound flows; a position that reaches 300 ms does.
    EXPECT_TRUE(waitUntil([] { return position("tune") >= 300; }));
    EXPECT_EQ(send("close tune"), mci::ok);
    EXPECT_EQ(send("play tune"), mci::unknownDevice);
}

// The rows with a misleading, unknown or absent extension must open just as the others do, so the
// format has to be found from the content: "mp3.wav" holds an MP3 and "tone" has no extension at
// all.
const FormatCase formatCases[] = {
    {"Mp3", Format::mp3, "tone.mp3", true},
    {"Mp3WithId3Tags", Format::mp3Tagged, "tagged.mp3", true},
    {"Mp3UpperCaseExtension", Format::mp3, "TONE.MP3", true},
    {"Wav", Format::wav, "tone.wav", true},
    {"Flac", Format::flac, "tone.flac", true},
    {"OggVorbis", Format::oggVorbis, "tone.ogg", true},
    {"OggVorbisAsOga", Format::oggVorbis, "tone.oga", true},
    {"Opus", Format::oggOpus, "tone.opus", true},
    {"OpusNamedOgg", Format::oggOpus, "opus.ogg", true},
    {"FlacNamedOgg", Format::oggFlac, "flac.ogg", true},
    {"M4a", Format::m4a, "tone.m4a", true},
    {"M4aNamedMp4", Format::m4a, "tone.mp4", true},
    {"Aac", Format::aac, "tone.aac", false},
    {"Wma", Format::wma, "tone.wma", true},
    {"Aiff", Format::aiff, "tone.aiff", true},
    {"AiffAsAif", Format::aiff, "tone.aif", true},
    {"Mp3NamedWav", Format::mp3, "mp3.wav", true},
    {"AacNamedMp3", Format::aac, "aac.mp3", false},
    {"WavNamedFlac", Format::wav, "wav.flac", true},
    {"Mp3WithoutExtension", Format::mp3, "tone", true},
    {"VorbisUnderUnknownExtension", Format::oggVorbis, "tone.sound", true},
};

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(formatCases),
                         [](const auto& info) { return info.param.name; });

// ---- What plays is the tone of the file ------------------------------------

struct HeardCase {
    std::string name;
    Format format;
    std::string fileName;
    double hertz;
};

void PrintTo(const HeardCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HeardTone : public Service, public testing::WithParamInterface<HeardCase> {};

TEST_P(HeardTone, CaptureHoldsTheFilesFrequency) {
    const HeardCase& testCase = GetParam();
    const fs::path file = tone(testCase.fileName, testCase.format, testCase.hertz, 3.0);
    // Recording starts before play, so the beginning of the sound is not missed. The silence in
    // front of it is skipped by looking for the start of the sound.
    audiotest::Recorder recorder(server_);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    std::vector<std::int16_t> samples;
    // Waits for a full second of recording after the first sound. The start is compared with the
    // size before the subtraction, which is unsigned and would wrap if the start lay past the end;
    // the same comparison rules out a recording with no sound in it yet.
    const bool heard = waitUntil([&] {
        samples = recorder.samples();
        const std::size_t start = audiotest::soundStart(samples);
        return start < samples.size() && samples.size() - start >= captureRate;
    });
    EXPECT_EQ(send("close tune"), mci::ok);
    ASSERT_TRUE(heard) << "no sound reached the sink";
    // Three per cent of 440 Hz is 13.2 Hz, while the nearest other tone in the table is 110 Hz
    // away, so a tone taken for another row's cannot pass.
    EXPECT_NEAR(audiotest::dominantFrequency(samples, captureRate), testCase.hertz,
                testCase.hertz * 0.03);
}

const HeardCase heardCases[] = {
    {"TaggedMp3", Format::mp3Tagged, "tagged.mp3", 440.0},
    {"Wav", Format::wav, "tone.wav", 660.0},
    {"OggVorbis", Format::oggVorbis, "tone.ogg", 550.0},
    {"OpusNamedOgg", Format::oggOpus, "opus.ogg", 880.0},
    {"Mp3NamedWav", Format::mp3, "mp3.wav", 330.0},
};

INSTANTIATE_TEST_SUITE_P(Formats, HeardTone, testing::ValuesIn(heardCases),
                         [](const auto& info) { return info.param.name; });

// ---- Transport: end, stop, resume, restart ---------------------------------

// Every play after the end ends again: a device whose end is lost says
// "playing" for good. The sound server, slow to answer on a busy machine,
// lost the second end now and then.
TEST_F(Service, EndOfSoundStopsAndPlayStartsOver) {
    const fs::path file = tone("short.wav", Format::wav, 440.0, 0.6);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }));
    // After its own end the device stays at the end of the sound; it is the next play that goes
    // back to the beginning.
    EXPECT_NEAR(position("tune"), 600, 100);

    for (int again = 1; again <= 3; ++again) {
        ASSERT_EQ(send("play tune"), mci::ok);
        // The mode must have changed by the time play has answered. If it still said "stopped"
        // from the last end, the wait below would be over at once and prove nothing. The position
        // was near 600 before, so a reading under 400 tells a fresh start from a resume at the
        // end.
        EXPECT_EQ(mode("tune"), "playing");
        EXPECT_LT(position("tune"), 400) << "play after the end must start from the beginning";
        ASSERT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }))
            << "the end of play " << again << " after the first end was lost";
        EXPECT_NEAR(position("tune"), 600, 100);
    }
}

// Counts the service's word that a sound stopped by itself.
struct Told {
    // The service's word can come while the test polls soFar, so both sides take this lock before
    // they touch the count.
    std::mutex mutex;
    int times = 0;

    // Static, to fit the plain function pointer the service takes; the counter arrives as the
    // context registered with it and must live as long as the registration.
    static void count(void* context) {
        auto* told = static_cast<Told*>(context);
        const std::scoped_lock lock(told->mutex);
        ++told->times;
    }
    int soFar() {
        const std::scoped_lock lock(mutex);
        return times;
    }
};

// The service's listener for as long as it lives.
class Listening {
public:
    // Hands the service the bare address of the counter. Declare the Told before the Listening, as
    // the tests here do, so that the listener is taken away before the counter is destroyed.
    explicit Listening(Told& told) { mciSetModeListener(&Told::count, &told); }
    ~Listening() { mciSetModeListener(nullptr, nullptr); }
    // A copy's destructor would take the listener away while the first object still counts on it.
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
};

TEST_F(Service, TellsItsListenerOfTheEndOfASoundButNotOfAStop) {
    Told told;
    const Listening listening(told);
    const fs::path file = tone("short.wav", Format::wav, 440.0, 0.8);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_EQ(send("stop tune"), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    // Were the stop told, this wait could end on that word while the sound still plays, and the
    // mode below would say "playing". Were the end told as well, the count would pass 1.
    EXPECT_TRUE(waitUntil([&] { return told.soFar() > 0; })) << "the end was not told";
    EXPECT_EQ(mode("tune"), "stopped");
    EXPECT_EQ(told.soFar(), 1) << "told of the stop too, or twice of the end";
}

TEST_F(Service, StopHaltsSoundAndPlayResumesWhereItStopped) {
    // Six seconds leave room for the stop near 0.8 s and for the two seconds recorded after the
    // resume, with the sound still playing.
    const fs::path file = tone("long.wav", Format::wav, 440.0, 6.0);
    audiotest::Recorder recorder(server_);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 800; }));

    ASSERT_EQ(send("stop tune"), mci::ok);
    EXPECT_EQ(mode("tune"), "stopped");
    const long stoppedAt = position("tune");
    const std::size_t capturedAtStop = recorder.samples().size();
    // The recording goes on while nothing plays, so its growth serves as the clock: another
    // captureRate of samples means one more second has passed in the sink.
    ASSERT_TRUE(
        waitUntil([&] { return recorder.samples().size() >= capturedAtStop + captureRate; }));
    // Sound already on its way to the sink when stopped may still arrive.
    const double settled = static_cast<double>(capturedAtStop) / captureRate + 0.3;
    // The first 0.3 s after the stop are left out. With 1.5 s captured at the stop the check
    // starts at 1.8 s, and the wait above guarantees at least 0.7 s of recording behind that
    // point.
    EXPECT_TRUE(audiotest::isSilentFrom(recorder.samples(), captureRate, settled));
    EXPECT_NEAR(position("tune"), stoppedAt, 30) << "position moved while stopped";

    const std::size_t capturedAtResume = recorder.samples().size();
    ASSERT_EQ(send("play tune"), mci::ok);
    // Keeps the lowest position seen while polling. A device that resumed by starting over would
    // show a reading near 0 before it climbed again, and the last reading alone would hide that.
    long lowest = stoppedAt;
    EXPECT_TRUE(waitUntil([&] {
        const long now = position("tune");
        lowest = std::min(lowest, now);
        return now >= stoppedAt + 300;
    }));
    EXPECT_GE(lowest, stoppedAt - 50) << "play after stop went back";
    EXPECT_EQ(mode("tune"), "playing");

    // The same tone sounds again.
    const std::size_t second = captureRate;
    ASSERT_TRUE(
        waitUntil([&] { return recorder.samples().size() >= capturedAtResume + 2 * second; }));
    const std::vector<std::int16_t> captured = recorder.samples();
    // The first second after the resume may still hold silence, so the second one is measured. The
    // wait above makes sure that both are recorded, which keeps the subspan in range. The span
    // only views the samples, so the captured copy has to outlive it.
    const auto resumed = std::span(captured).subspan(capturedAtResume + second, second);
    EXPECT_NEAR(audiotest::dominantFrequency(resumed, captureRate), 440.0, 10.0);
}

// Every container the service plays: a demuxer that goes back over its
// headers when started again (Ogg, MP4, ASF) must still resume mid-sound.
struct ContainerCase {
    std::string name;
    Format format;
    std::string fileName;
};

void PrintTo(const ContainerCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class EveryContainer : public Service, public testing::WithParamInterface<ContainerCase> {};

TEST_P(EveryContainer, PlayAfterStopResumesWhereItStoppedAndPlayAfterTheEndStartsOver) {
    if (!audiotest::canWrite(GetParam().format)) {
        GTEST_SKIP() << "needs a GStreamer encoder for this format (scripts/setup.sh installs it)";
    }
    // Long enough for every step: stopped at about 400 ms, followed to about 600 ms after the
    // resume, and then left to reach its end at 1500 ms.
    const fs::path file = tone(GetParam().fileName, GetParam().format, 440.0, 1.5);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 400; }));
    ASSERT_EQ(send("stop tune"), mci::ok);
    const long stoppedAt = position("tune");

    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_EQ(mode("tune"), "playing");
    long lowest = stoppedAt;
    EXPECT_TRUE(waitUntil([&] {
        const long now = position("tune");
        lowest = std::min(lowest, now);
        return now >= stoppedAt + 200;
    }));
    EXPECT_GE(lowest, stoppedAt - 50) << "play after stop went back";

    // The end must also be noticed in a play that began in the middle of the sound, after a stop.
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }));
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_LT(position("tune"), 400) << "play after the end must start from the beginning";
    EXPECT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }));
}

// The last row's extension says nothing of its format, so that file has to be recognized by what
// it holds.
INSTANTIATE_TEST_SUITE_P(Containers, EveryContainer,
                         testing::Values(ContainerCase{"Mp3", Format::mp3, "tone.mp3"},
                                         ContainerCase{"Wav", Format::wav, "tone.wav"},
                                         ContainerCase{"Flac", Format::flac, "tone.flac"},
                                         ContainerCase{"OggVorbis", Format::oggVorbis, "tone.ogg"},
                                         ContainerCase{"Opus", Format::oggOpus, "tone.opus"},
                                         ContainerCase{"FlacInOgg", Format::oggFlac, "flac.ogg"},
                                         ContainerCase{"M4a", Format::m4a, "tone.m4a"},
                                         ContainerCase{"Aac", Format::aac, "tone.aac"},
                                         ContainerCase{"Wma", Format::wma, "tone.wma"},
                                         ContainerCase{"Aiff", Format::aiff, "tone.aiff"},
                                         ContainerCase{"WavPackByContent", Format::wavPack,
                                                       "tone.sound"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Service, ReopenedFilePlaysFromTheBeginning) {
    const fs::path file = tone("long.wav", Format::wav, 440.0, 6.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    // Closing at 1000 ms or later makes a remembered position visible: the first reading above 0
    // after the reopening has to be under 700.
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 1000; }));
    ASSERT_EQ(send("close tune"), mci::ok);

    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    EXPECT_EQ(position("tune"), 0);
    ASSERT_EQ(send("play tune"), mci::ok);
    long firstMoving = 0;
    // The assignment inside the condition keeps the first reading that is not 0, and the wait ends
    // with it.
    ASSERT_TRUE(waitUntil([&] { return (firstMoving = position("tune")) > 0; }));
    EXPECT_LT(firstMoving, 700);
}

// ---- The sound server holds the sound while a call rings -----------------

// PulseAudio's module-role-cork asks every music stream to be held (corked)
// while a phone stream plays, and mutes it meanwhile; once the phone stream
// is gone, it asks them to go on.
class Call : public Service {
protected:
    void SetUp() override {
        const auto loaded = audiotest::runProgram({"pactl", "load-module", "module-role-cork"});
        ASSERT_EQ(loaded.exitCode, 0) << loaded.errors;
        // A minute of ringing outlasts the steps of these tests, so the call ends when hangUp ends
        // it and not by itself.
        audiotest::writeTone(dir_ / "ringing.wav", Format::wav, 880.0, 60.0);
    }

    // Returns once the phone stream plays: only streams that play when it
    // starts are asked to be held. (One made during the call is muted and
    // asked too, but before its client knows it, which so never hears.)
    void ring() {
        // A failed ASSERT in here only leaves this method, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on without a call.
        phone_ = std::make_unique<audiotest::ChildProcess>(
            std::vector<std::string>{"paplay", "--property=media.role=phone",
                                     (dir_ / "ringing.wav").string()},
            audiotest::ChildProcess::Options{});
        ASSERT_TRUE(waitUntil([] {
            return audiotest::runProgram({"pactl", "list", "sink-inputs"})
                       .output.find("media.role = \"phone\"") != std::string::npos;
        })) << "the phone stream did not start";
    }
    void hangUp() { phone_.reset(); }

    // The position stands still for a while.
    static bool standsStill() {
        // Playing sound would move the position by about 300 ms in this time, while a held one
        // must give exactly the same number twice.
        const long before = position("tune");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return position("tune") == before;
    }

    // Belongs to the derived fixture and is therefore destroyed before the server that its program
    // plays into.
    std::unique_ptr<audiotest::ChildProcess> phone_;
};

TEST_F(Call, HoldsWhatPlaysAndItGoesOnWhereItWasAfterTheCall) {
    Told told;
    const Listening listening(told);
    ASSERT_EQ(send(openCommand(tone("long.wav", Format::wav, 440.0, 20.0), "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 500; }));

    ASSERT_NO_FATAL_FAILURE(ring());
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "paused"; })) << mode("tune");
    // The test does not rely on whether the mode or the listener's word comes first, so it waits
    // for each. The count goes to 1 for the hold and to 2 when the sound goes on; the stopped
    // state is not reached here.
    EXPECT_TRUE(waitUntil([&] { return told.soFar() == 1; })) << "the hold was not told";
    EXPECT_TRUE(standsStill());
    const long heldAt = position("tune");
    // Play during the call is accepted, but the sound stays held until the sound server lets it
    // go.
    ASSERT_EQ(send("play tune"), mci::ok);
    EXPECT_EQ(mode("tune"), "paused") << "play during the call";

    hangUp();
    // No command is sent after the phone stream ends: the device must return to "playing" by
    // itself, from where it was held.
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "playing"; })) << mode("tune");
    EXPECT_TRUE(waitUntil([&] { return told.soFar() == 2; })) << "going on was not told";
    EXPECT_GE(position("tune"), heldAt - 50) << "it started over";
    EXPECT_TRUE(waitUntil([&] { return position("tune") >= heldAt + 300; }));
}

TEST_F(Call, AStopDuringTheCallStaysStopped) {
    ASSERT_EQ(send(openCommand(tone("long.wav", Format::wav, 440.0, 20.0), "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_NO_FATAL_FAILURE(ring());
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "paused"; })) << mode("tune");
    ASSERT_EQ(send("stop tune"), mci::ok);
    EXPECT_EQ(mode("tune"), "stopped");
    hangUp();
    // Success here means that the wait runs out: for two whole seconds no reading may differ from
    // "stopped", which also catches a sound that starts again late.
    EXPECT_FALSE(waitUntil([] { return mode("tune") != "stopped"; }, std::chrono::seconds(2)))
        << "the end of the call played what was stopped";
}

// ---- What the sound's own tags say it is --------------------------------------

struct TagCase {
    std::string name;
    // The tables are built before main runs, so a row holds a function, and the file is written
    // when its test runs.
    std::function<void(const fs::path&)> write;
    std::string fileName;
    audiotest::SoundTags expected; // as status answers it
};

void PrintTo(const TagCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Letters outside ASCII, quotes and a comma must come back as they are, for a reply is plain text
// and not a quoted list.
const audiotest::SoundTags songTags{"Ђурђевдан", "Svirac \"the\" band", "Tones, vol. 1"};

// A title of 1,500 two-byte characters: the reply holds as many whole ones
// as fit.
const std::string longTitle = [] {
    // Each character takes two bytes in UTF-8, 3000 in all. A reply of 1024 bytes has room for
    // 1023 before its terminator; the 512th character would need byte 1024, so 511 characters or
    // 1022 bytes remain, which is the expected text in the table.
    std::string title;
    for (int i = 0; i < 1500; ++i) {
        title += "ђ";
    }
    return title;
}();

// The tags are captured by value because some rows pass a temporary, which is gone long before the
// function is called.
std::function<void(const fs::path&)> taggedTone(Format format, const audiotest::SoundTags& tags) {
    return [format, tags](const fs::path& file) {
        audiotest::writeTaggedTone(file, format, tags, 1.0);
    };
}

std::function<void(const fs::path&)> plainTone(Format format) {
    return [format](const fs::path& file) { audiotest::writeTone(file, format, 440.0, 1.0); };
}

// Copies songTags and longTitle while it is initialized, so both must stay defined above it:
// within one source file such objects are initialized in the order of their definitions.
const TagCase tagCases[] = {
    {"Mp3Id3v2", taggedTone(Format::mp3, songTags), "song.mp3", songTags},
    {"Flac", taggedTone(Format::flac, songTags), "song.flac", songTags},
    {"OggVorbis", taggedTone(Format::oggVorbis, songTags), "song.ogg", songTags},
    {"Opus", taggedTone(Format::oggOpus, songTags), "song.opus", songTags},
    {"M4a", taggedTone(Format::m4a, songTags), "song.m4a", songTags},
    {"TitleOnly",
     taggedTone(Format::flac, {"Only a title", "", ""}),
     "title.flac",
     {"Only a title", "", ""}},
    {"LongTitleCutAtACharacter",
     taggedTone(Format::oggVorbis, {longTitle, "", ""}),
     "long.ogg",
     {longTitle.substr(0, 1022), "", ""}},
    {"Mp3WithoutTags", plainTone(Format::mp3), "plain.mp3", {}},
    {"WavWithoutTags", plainTone(Format::wav), "plain.wav", {}},
};

class Tagged : public Service, public testing::WithParamInterface<TagCase> {};

TEST_P(Tagged, StatusAnswersTheTagsAndPlayLeavesThemAsTheyWere) {
    const TagCase& testCase = GetParam();
    const fs::path file = dir_ / testCase.fileName;
    testCase.write(file);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    const auto tag = [](const std::string& item) {
        // The longest tag text the service answers, and its terminator.
        std::array<char, 1024> reply{};
        const std::string command = "status tune " + item;
        EXPECT_EQ(mciSendStringA(command.c_str(), reply.data(), reply.size(), nullptr), mci::ok);
        return std::string(reply.data());
    };
    // Asked once after the open, so the tags must be known before any play, and again after the
    // sound has run to its end, so nothing met during playback may replace them. Rows without tags
    // expect empty texts with mci::ok, not an error.
    const auto expectTags = [&] {
        EXPECT_EQ(tag("title"), testCase.expected.title);
        EXPECT_EQ(tag("artist"), testCase.expected.artist);
        EXPECT_EQ(tag("album"), testCase.expected.album);
    };
    expectTags();
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return mode("tune") == "stopped"; }));
    expectTags();
}

INSTANTIATE_TEST_SUITE_P(Files, Tagged, testing::ValuesIn(tagCases),
                         [](const auto& info) { return info.param.name; });

// ---- Files that cannot play say why ----------------------------------------

struct RejectCase {
    std::string name;
    // Gets the test's own folder when the test runs and returns the path to open, which need not
    // exist.
    std::function<fs::path(const audiotest::TempDir&)> make;
    MCIERROR expected;
};

void PrintTo(const RejectCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

fs::path writeText(const audiotest::TempDir& dir, const std::string& name,
                   const std::string& text) {
    audiotest::writeTextFile(dir / name, text);
    return dir / name;
}

// Writes a whole two-second tone and then cuts it to the given number of bytes. A WAV of 20 bytes
// ends after the 12 bytes of the RIFF header and the 8 that introduce the format chunk, before any
// word about the sound.
fs::path truncatedTone(const audiotest::TempDir& dir, const std::string& name, Format format,
                       std::uintmax_t size) {
    audiotest::writeTone(dir / name, format, 440.0, 2.0);
    audiotest::truncateFile(dir / name, size);
    return dir / name;
}

// Bytes with no structure at all, the same every run.
std::string noise(std::size_t size) {
    std::mt19937 generator(20261222);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Takes the low eight bits of each number directly. The standard fixes the generator's
        // sequence but not that of its distributions, so the bytes do not depend on the library.
        byte = static_cast<char>(generator() & 0xFFU);
    }
    return bytes;
}

// A listening Unix socket: a name in a folder that open() cannot read.
fs::path boundSocket(const fs::path& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied into a zeroed address, so the path stays
    // terminated. A path beyond 107 bytes would be cut on Linux, and the returned path would then
    // name nothing.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listener); // the name stays
    return path;
}

// A type that is recognized but that nothing can decode, which must be told apart from a type not
// recognized at all.
const std::string melody =
    "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:c2d2e2f2\r\nEND:IMELODY\r\n";

// The same kind of content can give different answers: plain text is a damaged file as "text.mp3"
// but an unrecognized type as "notes.txt" or without an extension. The extension thus still counts
// when the content says nothing.
const RejectCase rejectCases[] = {
    {"MissingFile", [](const auto& dir) { return dir / "absent.mp3"; }, mci::fileNotFound},
    {"MissingFolder", [](const auto& dir) { return dir / "nowhere" / "tone.mp3"; },
     mci::fileNotFound},
    {"Folder",
     [](const auto& dir) {
         fs::create_directory(dir / "folder.mp3");
         return dir / "folder.mp3";
     },
     mci::notAFile},
    {"DeviceNode", [](const auto&) { return fs::path("/dev/null"); }, mci::notAFile},
    {"NamedPipeWithoutWriter",
     [](const auto& dir) {
         // Nobody writes to this pipe, and a plain blocking open for reading would wait for a
         // writer without end, so the service has to find out what it is without waiting on it.
         mkfifo((dir / "pipe.mp3").c_str(), 0644);
         return dir / "pipe.mp3";
     },
     mci::notAFile},
    {"Socket", [](const auto& dir) { return boundSocket(dir / "socket.mp3"); }, mci::notAFile},
    {"SymlinkLoop",
     [](const auto& dir) {
         // The targets are relative to the folder of the links, so each leads to the other and
         // neither to a file.
         fs::create_symlink("loop-b.mp3", dir / "loop-a.mp3");
         fs::create_symlink("loop-a.mp3", dir / "loop-b.mp3");
         return dir / "loop-a.mp3";
     },
     mci::symlinkLoop},
    {"DanglingSymlink",
     [](const auto& dir) {
         fs::create_symlink("gone.mp3", dir / "dangling.mp3");
         return dir / "dangling.mp3";
     },
     mci::fileNotFound},
    {"EmptyMp3", [](const auto& dir) { return writeText(dir, "empty.mp3", ""); }, mci::damagedFile},
    {"Mp3CutInFirstFrame",
     [](const auto& dir) { return truncatedTone(dir, "cut.mp3", Format::mp3, 300); },
     mci::damagedFile},
    {"TaggedMp3CutInsideTag",
     [](const auto& dir) { return truncatedTone(dir, "cut.mp3", Format::mp3Tagged, 2000); },
     mci::damagedFile},
    {"WavCutInHeader",
     [](const auto& dir) { return truncatedTone(dir, "cut.wav", Format::wav, 20); },
     mci::damagedFile},
    {"ZerosNamedWav",
     [](const auto& dir) { return writeText(dir, "zeros.wav", std::string(65536, '\0')); },
     mci::damagedFile},
    {"NoiseNamedOgg", [](const auto& dir) { return writeText(dir, "noise.ogg", noise(1 << 20)); },
     mci::damagedFile},
    {"NoiseNamedOpus", [](const auto& dir) { return writeText(dir, "noise.opus", noise(1 << 20)); },
     mci::damagedFile},
    {"TextNamedMp3", [](const auto& dir) { return writeText(dir, "text.mp3", "not a tune\n"); },
     mci::damagedFile},
    {"TextNamedTxt",
     [](const auto& dir) { return writeText(dir, "notes.txt", "a shopping list\n"); },
     mci::unrecognizedType},
    {"TextWithoutExtension",
     [](const auto& dir) { return writeText(dir, "notes", "a shopping list\n"); },
     mci::unrecognizedType},
    {"MelodyWithoutDecoder", [](const auto& dir) { return writeText(dir, "tune.imy", melody); },
     mci::missingDecoder},
};

class Rejected : public Service, public testing::WithParamInterface<RejectCase> {};

TEST_P(Rejected, OpenAndLaterCommandsGiveTheReason) {
    const RejectCase& testCase = GetParam();
    const fs::path file = testCase.make(dir_);
    // A refused open still takes the alias: later commands repeat the reason instead of saying
    // that the device is unknown, and only the close gives the alias free.
    ASSERT_EQ(send(openCommand(file, "bad")), testCase.expected);
    EXPECT_EQ(send("play bad"), testCase.expected);
    EXPECT_EQ(send("stop bad"), testCase.expected);
    EXPECT_EQ(query("status bad mode").error, testCase.expected);
    EXPECT_EQ(send("close bad"), mci::ok);
    EXPECT_EQ(send("play bad"), mci::unknownDevice);
}

INSTANTIATE_TEST_SUITE_P(Files, Rejected, testing::ValuesIn(rejectCases),
                         [](const auto& info) { return info.param.name; });

// ---- File names are taken literally ----------------------------------------

struct NameCase {
    std::string name;
    std::string folder;  // created first, inside the test folder, if not empty
    std::string spelled; // the path after the test folder, as the command gives it
};

void PrintTo(const NameCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class LiteralName : public Service, public testing::WithParamInterface<NameCase> {};

TEST_P(LiteralName, OpensExactlyThatFileQuotedOrNot) {
    const NameCase& testCase = GetParam();
    if (!testCase.folder.empty()) {
        fs::create_directory(dir_ / testCase.folder);
    }
    const std::string path = dir_.path().string() + "/" + testCase.spelled;
    audiotest::writeTone(path, Format::mp3, 440.0, 1.0);
    // Unquoted, the path "tone.mp3 " is followed by two blanks, of which one belongs to the name.
    // Quoted, only the outer pair goes, so the quotes in the name say "hi".mp3 must survive both
    // ways.
    for (const std::string& command :
         {"open " + path + " alias tune", "open \"" + path + "\" alias tune"}) {
        ASSERT_EQ(send(command), mci::ok) << command;
        EXPECT_NEAR(length("tune"), 1000, 100);
        EXPECT_EQ(send("close tune"), mci::ok);
    }
}

// Some literals are split in two because a hex escape takes in every hex digit that follows: an
// "\xbf" directly before "b.mp3" or "folder" would swallow the b or the f.
const NameCase nameCases[] = {
    {"Blanks", "", "my favourite tone.mp3"},
    {"TrailingBlank", "", "tone.mp3 "},
    {"LeadingBlankInFolder", " folder", " folder/tone.mp3"},
    {"Quotes", "", "say \"hi\".mp3"},
    {"AliasWord", "", "cat alias dog.mp3"},
    {"AliasWordAtEnd", "", "tone alias x"},
    {"Newline", "", "line\nbreak.mp3"},
    {"Tab", "", "tab\there.mp3"},
    {"UriScheme", "http:", "http://host.mp3"},
    {"FileScheme", "", "file:tone.mp3"},
    {"PercentEscape", "", "100%20percent.mp3"},
    {"LeadingDash", "", "-rf.mp3"},
    {"PipelineSyntax", "", "a ! fakesink name=b.mp3"},
    {"NonUtf8", "", "\xff\xfe tone.mp3"},
    {"ByteOrderMarkFirst", "", "\xef\xbb\xbftone.mp3"},
    {"ByteOrderMarkInside", "", "to\xef\xbb\xbfne.mp3"},
    {"ByteOrderMarkAfterInvalidByte", "",
     "a\xff\xef\xbb\xbf"
     "b.mp3"},
    {"ByteOrderMarkStartsTheFolder",
     "\xef\xbb\xbf"
     "folder",
     "\xef\xbb\xbf"
     "folder/tone.mp3"},
};

INSTANTIATE_TEST_SUITE_P(Names, LiteralName, testing::ValuesIn(nameCases),
                         [](const auto& info) { return info.param.name; });

// A name differing from another only by an invisible mark opens its own file,
// never the other: each is told by its length.
TEST_F(Service, NamesWithAByteOrderMarkOpenTheirOwnFileNotTheDecoy) {
    const std::vector<std::pair<std::string, std::string>> decoys{
        {"song.mp3", "\xef\xbb\xbfsong.mp3"},
        {"ab.mp3", "a\xef\xbb\xbf"
                   "b.mp3"},
        {"a\xff"
         "b.mp3",
         "a\xff\xef\xbb\xbf"
         "b.mp3"},
    };
    // The plain file lasts one second and the marked one two, so the length tells which was
    // opened. Both exist before either is opened; otherwise a mix-up would show as a missing file.
    for (const auto& [plain, marked] : decoys) {
        audiotest::writeTone(dir_ / plain, Format::mp3, 440.0, 1.0);
        audiotest::writeTone(dir_ / marked, Format::mp3, 440.0, 2.0);
        ASSERT_EQ(send(openCommand(dir_ / marked, "marked")), mci::ok) << marked;
        EXPECT_NEAR(length("marked"), 2000, 100) << marked << " opened " << plain;
        ASSERT_EQ(send(openCommand(dir_ / plain, "plain")), mci::ok) << plain;
        EXPECT_NEAR(length("plain"), 1000, 100) << plain << " opened " << marked;
        // The next round uses the same two aliases, which would still be in use.
        send("close all");
    }
}

// ---- Aliases and replies ---------------------------------------------------

TEST_F(Service, CommandsOnUnknownAliasesSayUnknownDevice) {
    EXPECT_EQ(send("stop nobody"), mci::unknownDevice) << "stop before any open";
    EXPECT_EQ(send("play nobody"), mci::unknownDevice);
    EXPECT_EQ(query("status nobody mode").error, mci::unknownDevice);
    EXPECT_EQ(send("close nobody"), mci::unknownDevice);
}

TEST_F(Service, AliasInUseLeavesTheOpenDeviceAsItWas) {
    const fs::path first = tone("first.wav", Format::wav, 440.0, 1.0);
    const fs::path second = tone("second.wav", Format::wav, 440.0, 2.0);
    ASSERT_EQ(send(openCommand(first, "Tune")), mci::ok);
    // Aliases are compared without regard to case. The refused file lasts two seconds and the
    // first one second, so the length below shows that the open device was not replaced.
    EXPECT_EQ(send(openCommand(second, "TUNE")), mci::aliasInUse);
    EXPECT_NEAR(length("tune"), 1000, 50);
    EXPECT_EQ(send("play tUnE"), mci::ok);
    EXPECT_EQ(mode("tune"), "playing");
}

TEST_F(Service, AliasOfFailedOpenCanBeOpenedAgain) {
    ASSERT_EQ(send(openCommand(dir_ / "absent.wav", "tune")), mci::fileNotFound);
    const fs::path file = tone("tone.wav", Format::wav, 440.0, 1.0);
    // No close comes between the two opens: an alias held by a failed open may be taken again,
    // unlike one that has a working device.
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    EXPECT_EQ(send("play tune"), mci::ok);
}

TEST_F(Service, CloseAllClosesEveryAlias) {
    const fs::path file = tone("tone.wav", Format::wav, 440.0, 1.0);
    // One device stays stopped and the other plays, so closing all is tried on both.
    ASSERT_EQ(send(openCommand(file, "one")), mci::ok);
    ASSERT_EQ(send(openCommand(file, "two")), mci::ok);
    ASSERT_EQ(send("play two"), mci::ok);
    EXPECT_EQ(send("close all"), mci::ok);
    EXPECT_EQ(send("play one"), mci::unknownDevice);
    EXPECT_EQ(send("play two"), mci::unknownDevice);
}

TEST_F(Service, ReplyThatDoesNotFitIsNotWritten) {
    const fs::path file = tone("tone.wav", Format::wav, 440.0, 1.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    std::array<char, 16> buffer{};
    buffer.fill('#');
    // "stopped" has seven letters and needs eight bytes with its terminator, so a size of 7 is
    // refused and leaves the buffer as it was, while 8 fits exactly and must not touch the ninth
    // byte.
    EXPECT_EQ(mciSendStringA("status tune mode", buffer.data(), 7, nullptr),
              mci::returnBufferTooSmall);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; }));
    EXPECT_EQ(mciSendStringA("status tune mode", nullptr, 0, nullptr), mci::returnBufferTooSmall);
    ASSERT_EQ(mciSendStringA("status tune mode", buffer.data(), 8, nullptr), mci::ok);
    EXPECT_STREQ(buffer.data(), "stopped");
    EXPECT_EQ(buffer[8], '#');
}

TEST_F(Service, OtherCommandsLeaveTheReplyUntouched) {
    const fs::path file = tone("tone.wav", Format::wav, 440.0, 1.0);
    std::array<char, 16> buffer{};
    buffer.fill('#');
    ASSERT_EQ(
        mciSendStringA(openCommand(file, "tune").c_str(), buffer.data(), buffer.size(), nullptr),
        mci::ok);
    EXPECT_EQ(mciSendStringA("play tune", buffer.data(), buffer.size(), nullptr), mci::ok);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; }));
}

TEST_F(Service, MalformedCommandsAreRefusedThroughTheApi) {
    EXPECT_EQ(mciSendStringA(nullptr, nullptr, 0, nullptr), mci::unrecognizedCommand);
    EXPECT_EQ(send("rewind tune"), mci::unrecognizedCommand);
    // This file is not written at all: the extra word must be refused before anyone looks for the
    // file, or the answer would be that it is missing.
    EXPECT_EQ(send(openCommand(dir_ / "tone.wav", "tune") + " now"), mci::unrecognizedCommand);
    EXPECT_EQ(send("open " + (dir_ / "tone.wav").string()), mci::missingArgument);
}

// ---- Work left behind ------------------------------------------------------

// A device closed while its sound server is stopped is let go at once and
// released in the background; the wait for the engine's work ends with that
// release, once the server answers, and not after some time.
TEST_F(Service, TheWaitForTheEnginesWorkEndsWithAReleaseLeftBehind) {
    const fs::path file = tone("long.wav", Format::wav, 440.0, 6.0);
    ASSERT_EQ(send(openCommand(file, "tune")), mci::ok);
    ASSERT_EQ(send("play tune"), mci::ok);
    ASSERT_TRUE(waitUntil([] { return position("tune") >= 200; }));
    // Stopped while the sound plays, so that the release has a connection whose end it must wait
    // for. The close below must still answer at once with mci::ok.
    server_.freeze();
    ASSERT_EQ(send("close tune"), mci::ok);

    std::atomic<bool> ended{false};
    // The wait blocks, and this test has to let the server go on in the meantime, so it runs on a
    // thread of its own.
    std::thread waiter([&ended] {
        mci::testing::waitUntilAllWorkHasEnded();
        ended = true;
    });
    // The checks from here on are EXPECT and not ASSERT: leaving the test early would destroy a
    // thread that is not joined, which ends the whole program. The server must also go on before
    // the join, for until then the wait does not end.
    EXPECT_FALSE(waitUntil([&ended] { return ended.load(); }, std::chrono::seconds(2)))
        << "the wait ended while the release still waited on the stopped server";
    server_.thaw();
    EXPECT_TRUE(waitUntil([&ended] { return ended.load(); }));
    waiter.join();
}

// The input on which the fuzz target's leak check once saw memory of a thread
// that was ending: opens that fail before any pipeline, and commands on
// aliases that are not open. Under the sanitizers the program's exit checks
// that nothing is left.
TEST_F(Service, OpensThatFailAndCommandsOnNoAliasLeaveNoWorkBehind) {
    tone("t.wav", Format::wav, 440.0, 0.2);
    fs::create_directory(dir_ / "folder.wav");
    EXPECT_EQ(send("oten " + (dir_ / "t.wav").string() + " alias x"), mci::unrecognizedCommand);
    // Both the alias and the item are wrong here, so the test leaves open which code is given and
    // asks only for a refusal.
    EXPECT_NE(send("status x leng"), mci::ok);
    EXPECT_EQ(send(openCommand(dir_ / "folder.wav", "f")), mci::notAFile);
    EXPECT_EQ(send("open <Tmp>\xff\xff\xff\xff\xff\xff/mi alias m"), mci::fileNotFound);
    EXPECT_EQ(send("th"), mci::unrecognizedCommand);
    EXPECT_EQ(send("play x"), mci::unknownDevice);
    // The failed opens of "f" and "m" still hold their aliases, so there is something to close
    // although no sound was ever opened. The last check then finds "f" unknown.
    EXPECT_EQ(send("close all"), mci::ok);
    mci::testing::waitUntilAllWorkHasEnded();
    EXPECT_EQ(send("play f"), mci::unknownDevice);
}

// ---- Permissions -------------------------------------------------------------

// Root reads any file, so then the probe reads as another user; an ordinary
// user meets the modes of its own files.
TEST_F(Service, UnreadableFileIsAccessDenied) {
    audiotest::TempDir shared("svirac-shared");
    // Mode 0755: another user must be able to enter this folder and to run the probe copied into
    // it.
    const fs::perms openToAll = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    fs::permissions(shared.path(), openToAll);
    const fs::path locked = shared / "locked.wav";
    audiotest::writeTone(locked, Format::wav, 440.0, 1.0);
    fs::create_directory(shared / "private");
    // Its own mode stays readable; it is the folder around it that will be closed, so the refusal
    // has to come from the path and not from the file.
    const fs::path hidden = shared / "private" / "hidden.wav";
    audiotest::writeTone(hidden, Format::wav, 440.0, 1.0);
    // Another user may not read the build folder; a copy open to all it may.
    const fs::path probe = shared / "probe";
    fs::copy_file(MCI_PROBE, probe);
    fs::permissions(probe, openToAll);

    // For root the command starts with what runs the rest as another user; for anyone else it
    // starts with the probe itself.
    std::vector<std::string> command =
        geteuid() == 0 ? audiotest::asOtherUser() : std::vector<std::string>{};
    command.insert(command.end(),
                   {probe.string(), openCommand(locked, "a"), "play a", openCommand(hidden, "b")});
    // Permissions are taken away last, after the files are written and the command is built, and
    // given back right after the probe ends and before any check, so that a failed ASSERT cannot
    // leave a folder that its owner may not clean up.
    fs::permissions(locked, fs::perms::none);
    fs::permissions(shared / "private", fs::perms::none);
    const auto result = audiotest::runProgram(command);
    fs::permissions(shared / "private", fs::perms::owner_all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(result.exitCode, 0) << command.front() << ": " << result.errors;
    // The probe prints one line for each command: the open of the locked file, the play that
    // repeats its reason, and the open of the file in the closed folder.
    EXPECT_EQ(result.output, "263\n263\n263\n") << result.errors;
    // With its mode given back the same file opens, so the permissions were the reason for the
    // refusal and not the content.
    EXPECT_EQ(send(openCommand(locked, "mine")), mci::ok) << "the file itself is fine";
}

} // namespace
