// The engine as the player loads it, in a program of its own (the engine
// probe): which GStreamer plugins it reads, and that neither it nor the
// libraries it tries print anything on the terminal, whatever sound system
// answers or none.
#include "mci/mci.h"
#include "tests/support/audio_support.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using audiotest::Format;
using audiotest::SoundSystem;
namespace fs = std::filesystem;

std::string openCommand(const fs::path& file, const std::string& alias) {
    return "open " + file.string() + " alias " + alias;
}

std::string answer(MCIERROR code) {
    return std::to_string(code) + " \n";
}

// `unset`: variables of this process the probe is not to see.
audiotest::ProgramResult runProbe(const std::vector<std::string>& commands,
                                  audiotest::EnvironmentChanges environment,
                                  const std::vector<std::string>& unset = {}) {
    std::vector<std::string> arguments{"env"};
    for (const std::string& name : unset) {
        arguments.insert(arguments.end(), {"-u", name});
    }
    arguments.emplace_back(ENGINE_PROBE);
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    environment.emplace_back("LD_LIBRARY_PATH", ENGINE_DIR);
    return audiotest::runProgram(arguments, environment);
}

// ---- Which plugins GStreamer knows -----------------------------------------

class Plugins : public testing::Test {
protected:
    audiotest::ProgramResult run(const std::vector<std::string>& commands,
                                 audiotest::EnvironmentChanges environment = {}) const {
        environment.emplace_back("XDG_CACHE_HOME", cache_.path().string());
        environment.emplace_back("GST_DEBUG", "svirac-mci:4");
        environment.emplace_back("GST_DEBUG_NO_COLOR", "1");
        // As a person's program starts: no registry named for it (a sanitizer
        // run names one for every process it starts).
        return runProbe(commands, environment, {"GST_REGISTRY", "GST_REGISTRY_1_0"});
    }

    static bool says(const audiotest::ProgramResult& result, const std::string& line) {
        return result.errors.find("plugins: " + line) != std::string::npos;
    }

    audiotest::TempDir dir_;
    audiotest::TempDir cache_{"svirac-cache"};
    audiotest::PulseServer server_;
};

TEST_F(Plugins, StartWithTheEnginesOwnAndGrowAsChainsNeedMore) {
    if (!audiotest::canWrite(Format::m4a) || !audiotest::canWrite(Format::wavPack)) {
        GTEST_SKIP() << "no AAC or WavPack encoder on this machine";
    }
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 1.0);
    audiotest::writeTone(dir_ / "tone.m4a", Format::m4a, 440.0, 1.0);
    // Unnamed, and of a kind no lean chain reads: content detection.
    audiotest::writeTone(dir_ / "tone", Format::wavPack, 440.0, 1.0);
    const fs::path folder = cache_ / "svirac" / "gstreamer-1.0";

    for (int start = 0; start < 2; ++start) { // the second reads the cache the first wrote
        const auto result =
            run({openCommand(dir_ / "tone.mp3", "a"), openCommand(dir_ / "tone.m4a", "b"),
                 openCommand(dir_ / "tone", "c")});
        EXPECT_EQ(result.output,
                  answer(mci::ok) + answer(mci::ok) + answer(mci::ok) + "gstreamer mapped\n")
            << result.errors;
        EXPECT_TRUE(says(result, (folder / "core").string())) << result.errors;
        EXPECT_TRUE(says(result, "the codec plugins read in")) << result.errors;
        EXPECT_TRUE(says(result, "every installed one read in")) << result.errors;
        EXPECT_TRUE(fs::exists(folder / "registry-core.bin"));
    }
}

TEST_F(Plugins, AFirstFileOfAnUnknownKindStartsWithEveryPlugin) {
    audiotest::writeTone(dir_ / "tone", Format::wav, 440.0, 1.0);
    const auto result = run({openCommand(dir_ / "tone", "a")});
    EXPECT_EQ(result.output, answer(mci::ok) + "gstreamer mapped\n") << result.errors;
    EXPECT_TRUE(says(result, "every installed one\n")) << result.errors;
}

TEST_F(Plugins, APersonsOwnPluginSettingsAreKept) {
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 1.0);
    const auto result =
        run({openCommand(dir_ / "tone.mp3", "a")}, {{"GST_PLUGIN_PATH", dir_.path().string()}});
    EXPECT_EQ(result.output, answer(mci::ok) + "gstreamer mapped\n") << result.errors;
    EXPECT_TRUE(says(result, "every installed one\n")) << result.errors;
}

// ---- Nothing on the terminal -----------------------------------------------

std::string nameOf(const testing::TestParamInfo<std::optional<SoundSystem>>& info) {
    return info.param ? audiotest::nameOf(*info.param) : "NoServer";
}

class Terminal : public testing::TestWithParam<std::optional<SoundSystem>> {
protected:
    void SetUp() override {
        if (!GetParam() && fs::exists("/dev/snd")) {
            GTEST_SKIP() << "a sound card would answer where no server does";
        }
        if (GetParam()) {
            server_ = std::make_unique<audiotest::SoundServer>(*GetParam());
        }
    }

    audiotest::TempDir dir_;
    std::unique_ptr<audiotest::SoundServer> server_;
};

// Played for a while and closed while it plays: the moment some outputs
// complain. Without a server every output is tried and refuses.
TEST_P(Terminal, StaysSilentWhileOutputsAreTriedPlayedAndClosed) {
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 3.0);
    audiotest::EnvironmentChanges nowhere;
    if (!GetParam()) {
        nowhere = {{"PULSE_SERVER", "unix:" + (dir_ / "no-pulse").string()},
                   {"PIPEWIRE_REMOTE", (dir_ / "no-pipewire").string()}};
    }
    const auto result =
        runProbe({openCommand(dir_ / "tone.mp3", "a"), "play a", "wait:1500", "close a"}, nowhere);
    const MCIERROR expected = GetParam() ? mci::ok : mci::noAudioOutput;
    EXPECT_EQ(result.output,
              answer(expected) + answer(expected) + answer(mci::ok) + "gstreamer mapped\n");
    EXPECT_EQ(result.errors, "");
}

// Files that make GStreamer and its plugins complain through GLib: a plain
// WAV of 40 channels (no channel positions), an AIFF whose COMM chunk claims
// every byte there could be (criticals inside content detection), a WMA
// played, stopped and resumed. Their words go to the engine's debug category;
// the terminal stays empty.
TEST_P(Terminal, StaysSilentWhileGstreamerComplainsAboutAFile) {
    if (!GetParam()) {
        GTEST_SKIP() << "the files are refused before any output is tried";
    }
    constexpr std::uint32_t rate = 44100;
    audiotest::writePcmWav(dir_ / "forty channels.wav", rate, 40, rate / 10);
    audiotest::writeTone(dir_ / "comm.aiff", Format::aiff, 440.0, 0.5);
    std::string aiff = audiotest::readWholeFile(dir_ / "comm.aiff");
    aiff.replace(aiff.find("COMM") + 4, 4, 4, '\xFF');
    audiotest::writeTextFile(dir_ / "comm.aiff", aiff);
    audiotest::writeTone(dir_ / "tone.wma", Format::wma, 440.0, 2.0);

    const auto result = runProbe({openCommand(dir_ / "forty channels.wav", "a"),
                                  openCommand(dir_ / "comm.aiff", "b"),
                                  openCommand(dir_ / "tone.wma", "c"), "play c", "wait:500",
                                  "stop c", "play c", "close all"},
                                 {});
    EXPECT_EQ(result.output, answer(mci::damagedFile) + answer(mci::damagedFile) +
                                 answer(mci::ok) + answer(mci::ok) + answer(mci::ok) +
                                 answer(mci::ok) + answer(mci::ok) + "gstreamer mapped\n");
    EXPECT_EQ(result.errors, "");
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, Terminal,
                         testing::Values(std::nullopt, SoundSystem::pulseAudio,
                                         SoundSystem::pipeWire, SoundSystem::pipeWireAlone),
                         nameOf);

} // namespace
