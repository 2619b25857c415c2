// The engine as the player loads it, in a program of its own (the engine
// probe): which GStreamer plugins it reads, and that neither it nor the
// libraries it tries print anything on the terminal, whatever sound system
// answers or none.
#include "mci/mci.h"
#include "tests/support/process_usage.h"
#include "tests/support/processes.h"
#include "tests/support/slow_fs.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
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
std::vector<std::string> probeArguments(const std::vector<std::string>& commands,
                                        const std::vector<std::string>& unset,
                                        const fs::path& folder = fs::current_path()) {
    std::vector<std::string> arguments{"env", "-C", folder.string()};
    for (const std::string& name : unset) {
        arguments.insert(arguments.end(), {"-u", name});
    }
    arguments.emplace_back(ENGINE_PROBE);
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return arguments;
}

audiotest::ProgramResult runProbe(const std::vector<std::string>& commands,
                                  audiotest::EnvironmentChanges environment,
                                  const std::vector<std::string>& unset = {}) {
    environment.emplace_back("LD_LIBRARY_PATH", ENGINE_DIR);
    return audiotest::runProgram(probeArguments(commands, unset), environment);
}

// ---- Which plugins GStreamer knows -----------------------------------------

// GStreamer's own registry of every plugin, in a cache folder, as a desktop
// has it from any GStreamer program run before; made by GStreamer's own tool.
// The very first scan of every plugin takes longer on a loaded machine than
// an open is given, and is no part of what these tests look at.
bool madeGstreamersOwnRegistry(const fs::path& cacheFolder) {
    return audiotest::runProgram({"env", "-u", "GST_REGISTRY", "-u", "GST_REGISTRY_1_0",
                                  "gst-inspect-1.0", "coreelements"},
                                 {{"XDG_CACHE_HOME", cacheFolder.string()}})
               .exitCode == 0;
}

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
// content that starts as no format does, or holds none past its first
// frames, needs no more to be refused.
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
    // Starts as MP3 frames, so its lean chain is tried and fails, and then
    // content detection, whose typefinders find no kind in what is left.
    audiotest::writeTone(dir_ / "cut short.mp3", Format::mp3, 440.0, 1.0);
    audiotest::truncateFile(dir_ / "cut short.mp3", 300);
    struct Case {
        const char* file;
        MCIERROR code;
        std::string plugins;
    };
    for (const Case& c : {
             Case{"wav named nothing", mci::ok, (folder / "core").string() + "\n"},
             Case{"wma named.flac", mci::ok, withCodecs + "\n"},
             Case{"not sound.mp3", mci::damagedFile, (folder / "core").string() + "\n"},
             Case{"cut short.mp3", mci::damagedFile, (folder / "core").string() + "\n"},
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
    ASSERT_TRUE(madeGstreamersOwnRegistry(cache_.path()));
    const auto result = run({openCommand(dir_ / "tone", "a")});
    EXPECT_EQ(result.output, answer(mci::ok) + "gstreamer mapped\n") << result.errors;
    EXPECT_TRUE(says(result, "every installed one\n")) << result.errors;
}

// What the probe printed for "memory": its peak resident kilobytes.
long peakKilobytes(const std::string& output) {
    const auto line = output.find("memory ");
    if (line == std::string::npos) {
        return -1;
    }
    const auto peak = output.find(' ', line + 7);
    return std::stol(output.substr(peak + 1));
}

// A disk that filled up while the registry was written leaves its start and
// then zeros: GStreamer would read a gigabyte of them for half a minute
// before building a new registry. It is built anew at once.
TEST_F(Plugins, ADamagedRegistryIsThrownAwayAndBuiltAnew) {
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 1.0);
    const fs::path registry = cache_ / "svirac" / "gstreamer-1.0" / "registry-core.bin";
    ASSERT_EQ(run({openCommand(dir_ / "tone.mp3", "a")}).output,
              answer(mci::ok) + "gstreamer mapped\n");
    const std::string start = audiotest::readWholeFile(registry);
    ASSERT_FALSE(start.empty());
    constexpr std::uintmax_t gibibyte = std::uintmax_t{1} << 30U;
    fs::resize_file(registry, gibibyte); // sparse: no room on disk

    const auto result = run({openCommand(dir_ / "tone.mp3", "a"), "play a", "memory"});
    EXPECT_TRUE(result.output.starts_with(answer(mci::ok) + answer(mci::ok) + "memory "))
        << result.output << result.errors;
    EXPECT_TRUE(says(result, "a damaged registry of 1073741824 bytes thrown away"))
        << result.errors;
    EXPECT_LT(fs::file_size(registry), gibibyte / 64);
    if (audiotest::residentMemoryTellsLeaks) {
        constexpr long bound = 256L * 1024;
        EXPECT_LT(peakKilobytes(result.output), bound) << result.output;
    }
}

// freedesktop.org's base-directory rules: a relative XDG_CACHE_HOME is ignored, so
// nothing is written into the folder the player was started from, whichever
// registry the first file starts GStreamer with.
TEST_F(Plugins, ARelativeCacheSettingIsIgnored) {
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 1.0);
    audiotest::writeTone(dir_ / "tone", Format::wav, 440.0, 1.0);
    // No lean set reads this one: GStreamer starts with every installed
    // plugin, and its registry is GStreamer's own.
    audiotest::writeTextFile(dir_ / "notes", "neither a tune nor a tag\n");
    const audiotest::TempDir home("svirac-home");
    const audiotest::TempDir started("svirac-started-in");
    ASSERT_TRUE(madeGstreamersOwnRegistry(home / ".cache"));
    const std::array<std::pair<const char*, MCIERROR>, 3> firstFiles{
        {{"tone.mp3", mci::ok}, {"tone", mci::ok}, {"notes", mci::unrecognizedType}}};
    for (const auto& [first, code] : firstFiles) {
        SCOPED_TRACE(first);
        const audiotest::EnvironmentChanges environment{{"XDG_CACHE_HOME", "cache"},
                                                        {"HOME", home.path().string()},
                                                        {"LD_LIBRARY_PATH", ENGINE_DIR},
                                                        {"GST_DEBUG", "GST_REGISTRY:4"},
                                                        {"GST_DEBUG_NO_COLOR", "1"}};
        const auto result = audiotest::runProgram(
            probeArguments({openCommand(dir_ / first, "a")}, {"GST_REGISTRY", "GST_REGISTRY_1_0"},
                           started.path()),
            environment);
        EXPECT_EQ(result.output, answer(code) + "gstreamer mapped\n") << result.errors;
        EXPECT_TRUE(fs::is_empty(started.path()));
        const fs::path registryFolder =
            home / ".cache" /
            (code == mci::unrecognizedType ? "gstreamer-1.0" : "svirac/gstreamer-1.0");
        EXPECT_NE(result.errors.find("reading registry cache: " + registryFolder.string() + "/"),
                  std::string::npos)
            << result.errors;
    }
    EXPECT_TRUE(fs::exists(home / ".cache" / "svirac" / "gstreamer-1.0" / "registry-core.bin"));
    EXPECT_TRUE(fs::exists(home / ".cache" / "gstreamer-1.0"));
}

TEST_F(Plugins, APersonsOwnPluginSettingsAreKept) {
    audiotest::writeTone(dir_ / "tone.mp3", Format::mp3, 440.0, 1.0);
    ASSERT_TRUE(madeGstreamersOwnRegistry(cache_.path()));
    const auto result =
        run({openCommand(dir_ / "tone.mp3", "a")}, {{"GST_PLUGIN_PATH", dir_.path().string()}});
    EXPECT_EQ(result.output, answer(mci::ok) + "gstreamer mapped\n") << result.errors;
    EXPECT_TRUE(says(result, "every installed one\n")) << result.errors;
}

// ---- GStreamer's start within the first open's bound ------------------------

// The cache folder on a share that stops answering, as a home on a network
// file system may: GStreamer's start reads and writes its registry there, so
// it runs within the first open's bound. That open answers in time, and once
// the share answers again the next open plays.
TEST(EngineStart, OnAHungCacheShareTheFirstOpenAnswersAndTheNextPlays) {
    if (const auto why = slowfs::unavailable()) {
        GTEST_SKIP() << *why;
    }
    const audiotest::TempDir dir("svirac-cache-share");
    fs::create_directories(dir / "source" / "cache");
    audiotest::writeTone(dir / "tone.mp3", Format::mp3, 440.0, 1.0);
    const audiotest::PulseServer server;
    slowfs::SlowFs share(dir / "source", dir / "share");
    share.hang("getattr");

    const fs::path answers = dir / "answers";
    const fs::path go = dir / "go";
    audiotest::ChildProcess::Options options;
    options.environment = {{"XDG_CACHE_HOME", (dir / "share" / "cache").string()},
                           {"LD_LIBRARY_PATH", ENGINE_DIR}};
    options.standardOutput = answers;
    audiotest::ChildProcess probe(
        probeArguments({openCommand(dir / "tone.mp3", "a"), "await:" + go.string(),
                        openCommand(dir / "tone.mp3", "b"), "play b"},
                       {"GST_REGISTRY", "GST_REGISTRY_1_0"}),
        options);
    const auto firstAnswer = [&] {
        const std::string text = audiotest::readWholeFile(answers);
        return text.substr(0, text.find('\n') + 1);
    };
    ASSERT_TRUE(audiotest::waitUntil([&] { return !firstAnswer().empty(); }))
        << "the first open waited on the share";
    EXPECT_EQ(firstAnswer(), answer(mci::openTimedOut));

    share.release();
    audiotest::writeTextFile(go, "");
    ASSERT_TRUE(audiotest::waitUntil([&] { return !probe.running(); }));
    EXPECT_EQ(audiotest::readWholeFile(answers),
              answer(mci::openTimedOut) + answer(mci::ok) + answer(mci::ok) + "gstreamer mapped\n");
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

    const auto result =
        runProbe({openCommand(dir_ / "forty channels.wav", "a"),
                  openCommand(dir_ / "comm.aiff", "b"), openCommand(dir_ / "tone.wma", "c"),
                  "play c", "wait:500", "stop c", "play c", "close all"},
                 {});
    EXPECT_EQ(result.output, answer(mci::damagedFile) + answer(mci::damagedFile) + answer(mci::ok) +
                                 answer(mci::ok) + answer(mci::ok) + answer(mci::ok) +
                                 answer(mci::ok) + "gstreamer mapped\n");
    EXPECT_EQ(result.errors, "");
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, Terminal,
                         testing::Values(std::nullopt, SoundSystem::pulseAudio,
                                         SoundSystem::pipeWire, SoundSystem::pipeWireAlone),
                         nameOf);

} // namespace
