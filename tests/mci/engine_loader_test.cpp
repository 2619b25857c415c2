// The player's way into the media service: a loader that opens the sound
// engine module at the first command. Tried in a program of its own (the
// engine probe) whose library search path each test chooses: without a
// usable module where it looks, every command answers engineUnavailable and
// nothing crashes; with the module, commands and replies pass through; error
// texts never load the engine.
#include "mci/mci.h"
#include "tests/support/processes.h"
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

namespace fs = std::filesystem;

struct ProbeRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors; // the probe's standard error, for failure messages
};

// Where the probe looks for libraries and the folder it starts in. The probe
// has no RUNPATH, so apart from the system's folders the library path is the
// only place where the loader may find a module of the engine's name.
struct Search {
    std::string libraryPath;
    fs::path startFolder = "/";
};

ProbeRun runProbe(const Search& search, const std::vector<std::string>& items) {
    std::vector<std::string> arguments{"env", "-C", search.startFolder.string(), ENGINE_PROBE};
    arguments.insert(arguments.end(), items.begin(), items.end());
    const audiotest::ProgramResult result =
        audiotest::runProgram(arguments, {{"LD_LIBRARY_PATH", search.libraryPath}});
    ProbeRun run{result.exitCode, {}, result.errors};
    std::istringstream output(result.output);
    for (std::string line; std::getline(output, line);) {
        run.lines.push_back(line);
    }
    return run;
}

// The same texts in this process, from the texts library the loader uses.
std::string textLine(MCIERROR code) {
    std::array<char, 128> text{};
    EXPECT_TRUE(mciGetErrorStringA(code, text.data(), text.size()));
    return std::to_string(code) + " " + text.data();
}

std::string answer(MCIERROR code, const std::string& reply = "") {
    return std::to_string(code) + " " + reply;
}

std::string openCommand(const fs::path& file, const std::string& alias) {
    return "open " + file.string() + " alias " + alias;
}

// ---- Without a usable module -----------------------------------------------

enum class Unusable { noFile, notALibrary, libraryWithoutEntry, onlyInTheStartFolder };

const char* nameOf(Unusable unusable) {
    switch (unusable) {
    case Unusable::noFile:
        return "NoFile";
    case Unusable::notALibrary:
        return "NotALibrary";
    case Unusable::libraryWithoutEntry:
        return "LibraryWithoutEntry";
    case Unusable::onlyInTheStartFolder:
        return "OnlyInTheStartFolder";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, Unusable unusable) {
    return out << nameOf(unusable);
}

class MissingEngine : public ::testing::TestWithParam<Unusable> {
protected:
    Search search() {
        switch (GetParam()) {
        case Unusable::noFile:
            return {folder.path().string()};
        case Unusable::notALibrary:
            audiotest::writeTextFile(folder / ENGINE_FILE_NAME, "not a shared library\n");
            return {folder.path().string()};
        case Unusable::libraryWithoutEntry:
            return {ENGINE_WITHOUT_ENTRY_DIR};
        case Unusable::onlyInTheStartFolder:
            // Empty entries, as "$LD_LIBRARY_PATH:" leaves them, name the
            // current folder: a music folder must never supply code.
            fs::copy_file(fs::path(ENGINE_DIR) / ENGINE_FILE_NAME, folder / ENGINE_FILE_NAME);
            return {":", folder.path()};
        }
        return {};
    }

    audiotest::TempDir folder{"svirac-engine-folder"};
    audiotest::TempDir music{"svirac-engine-music"};
};

TEST_P(MissingEngine, EveryCommandAnswersEngineUnavailableAndTheTextSaysSo) {
    // A file that would open and play if the engine were there.
    audiotest::writeTone(music / "tone.wav", audiotest::Format::wav, 440.0, 0.5);
    const ProbeRun run =
        runProbe(search(), {openCommand(music / "tone.wav", "a"), "play a", "status a mode",
                            "close all", "close all", "text:271"});

    ASSERT_EQ(run.exitCode, 0) << "the probe did not end normally: " << run.errors;
    const std::vector<std::string> expected{
        answer(mci::engineUnavailable), answer(mci::engineUnavailable),
        answer(mci::engineUnavailable), answer(mci::engineUnavailable),
        answer(mci::engineUnavailable), textLine(mci::engineUnavailable),
        "gstreamer not mapped"};
    EXPECT_EQ(run.lines, expected);
    EXPECT_NE(textLine(mci::engineUnavailable).find("sound engine could not be loaded"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Folders, MissingEngine,
                         ::testing::Values(Unusable::noFile, Unusable::notALibrary,
                                           Unusable::libraryWithoutEntry,
                                           Unusable::onlyInTheStartFolder),
                         [](const ::testing::TestParamInfo<Unusable>& info) {
                             return nameOf(info.param);
                         });

// ---- With the module -------------------------------------------------------

TEST(Engine, CommandsAndRepliesPassThroughTheModule) {
    const audiotest::PulseServer pulse;
    const audiotest::TempDir music{"svirac-engine-music"};
    audiotest::writeTone(music / "tone.wav", audiotest::Format::wav, 440.0, 1.5);

    const ProbeRun run =
        runProbe({ENGINE_DIR}, {"status nobody mode", openCommand(music / "tone.wav", "tone"),
                                "status tone mode", "status tone length", "close all"});

    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 6U) << run.errors;
    EXPECT_EQ(run.lines[0], answer(mci::unknownDevice));
    EXPECT_EQ(run.lines[1], answer(mci::ok));
    EXPECT_EQ(run.lines[2], answer(mci::ok, "stopped"));
    const std::string lengthPrefix = answer(mci::ok);
    ASSERT_TRUE(run.lines[3].starts_with(lengthPrefix)) << run.lines[3];
    EXPECT_NEAR(std::stol(run.lines[3].substr(lengthPrefix.size())), 1500, 50);
    EXPECT_EQ(run.lines[4], answer(mci::ok));
    EXPECT_EQ(run.lines[5], "gstreamer mapped");
}

TEST(Engine, ErrorTextsAreGivenWithoutLoadingIt) {
    const ProbeRun run = runProbe({ENGINE_DIR}, {"text:0", "text:261", "text:271", "text:275"});

    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> expected{textLine(mci::ok), textLine(mci::fileNotFound),
                                            textLine(mci::engineUnavailable), "275 (unknown)",
                                            "gstreamer not mapped"};
    EXPECT_EQ(run.lines, expected);
}

} // namespace
