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

// The first file's content, where its name says otherwise or nothing, picks
// the plugins GStreamer starts with; the typefinders are among them, so that
// content that starts as no format does needs no more to be refused.
TEST_F(Plugins, AFirstFileStartsWithThePluginsItsContentNeeds) {
    if (!audiotest::canWrite(Format::wma)) {
        GTEST_SKIP() << "no WMA encoder on this machine";
    }
    const fs::path folder = cache_ / "svirac" / "gstreamer-1.0";
    const std::string withCodecs = (folder / "core").string() + ":" + (folder / "codecs").string();
    audiotest::writeTone(dir_ / "wav named nothing", Format::wav, 440.0, 1.0);
    audiotest::writeTone(dir_ / "wma.wma", Format::wma, 440.0, 1.0);
    fs::copy_file(dir_ / "wma.wma", dir_ / "wma named.flac");
    audiotest::writeTextFile(dir_ / "not sound.mp3", std::string(4096, '\0'));
    struct Case {
        const char* file;
        MCIERROR code;
        std::string plugins;
    };
    for (const Case& c : {
             Case{"wav named nothing", mci::ok, (folder / "core").string() + "\n"},
             Case{"wma named.flac", mci::ok, withCodecs + "\n"},
             Case{"not sound.mp3", mci::damagedFile, (folder / "core").string() + "\n"},
         }) {
        const auto result = run({openCommand(dir_ / c.file, "a")});
        EXPECT_EQ(result.output, answer(c.code) + "gstreamer mapped\n") << c.file << result.errors;
        EXPECT_TRUE(says(result, c.plugins)) << c.file << result.errors;
        EXPECT_FALSE(says(result, "the codec plugins read in")) << c.file << result.errors;
        EXPECT_FALSE(says(result, "every installed one")) << c.file << result.errors;
    }
}

TEST_F(Plugins, AFirstFileOfAnUnknownKindStartsWithEveryPlugin) {
    if (!audiotest::canWrite(Format::wavPack)) {
        GTEST_SKIP() << "no WavPack encoder on this machine";
    }
    audiotest::writeTone(dir_ / "tone", Format::wavPack, 440.0, 1.0);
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

INSTANTIATE_TEST_SUITE_P(SoundSystems, Terminal,
                         testing::Values(std::nullopt, SoundSystem::pulseAudio,
                                         SoundSystem::pipeWire, SoundSystem::pipeWireAlone),
                         nameOf);

} // namespace
