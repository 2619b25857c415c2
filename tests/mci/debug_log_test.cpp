// The engine's debug category tells whoever investigates a refusal why the
// engine decided so, and stays silent unless GStreamer's debug setting names
// it. The service runs in a child program, whose standard error is its log.
#include "tests/support/mci_commands.h"
#include "tests/support/processes.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Names the engine's category alone, at the debug level; without colour codes the log can be
// searched as plain text.
const audiotest::EnvironmentChanges verbose{{"GST_DEBUG", "svirac-mci:5"},
                                            {"GST_DEBUG_NO_COLOR", "1"}};

class DebugLog : public testing::Test {
protected:
    DebugLog() {
        audiotest::writeTextFile(damaged_, "This is a letter, not a song.");
        audiotest::writeTone(cut_, audiotest::Format::mp3, 440.0, 1.0);
        // Cut after the whole tone is written, so the first bytes are real MP3 and the refusal has
        // to come from the pipelines.
        audiotest::truncateFile(cut_, 300);
    }

    audiotest::ProgramResult open(const std::filesystem::path& file,
                                  const audiotest::EnvironmentChanges& environment) const {
        return audiotest::runProgram({MCI_PROBE, mcitest::openCommand(file, "song")}, environment);
    }

    audiotest::ProgramResult openDamaged(const audiotest::EnvironmentChanges& environment) const {
        return open(damaged_, environment);
    }

    // Declared first because both paths below are built from it, and members are initialised in
    // the order they are declared. The constructor's body, which writes the files, runs after all
    // of them.
    audiotest::TempDir dir_;
    audiotest::PulseServer server_;
    const std::filesystem::path damaged_ = dir_ / "letter.mp3";
    // Starts as an MP3 does, then ends inside its first frame.
    const std::filesystem::path cut_ = dir_ / "cut.mp3";
};

TEST_F(DebugLog, NamesTheChainsTriedTheErrorsAndTheVerdict) {
    const auto result = open(cut_, verbose);
    // The probe ends with 0 even when the open is refused; the refusal is the code it prints.
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, std::to_string(mci::damagedFile) + "\n");

    const std::string& log = result.errors;
    EXPECT_NE(log.find("chain \"id3demux ! mpegaudioparse ! mpg123audiodec\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("chain \"queue ! decodebin\""), std::string::npos) << log;
    // Just the opening of the message is matched, since the words inside the quotes are not the
    // engine's.
    EXPECT_NE(log.find("error \""), std::string::npos) << "the pipeline's own words\n" << log;
    EXPECT_NE(log.find("named as a sound format, so damaged"), std::string::npos) << log;
}

TEST_F(DebugLog, SaysWhenTheFirstBytesAreNoKnownTypeAtAll) {
    const auto result = openDamaged(verbose);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, std::to_string(mci::damagedFile) + "\n");
    EXPECT_NE(result.errors.find("no chain reads its first bytes; named as a sound format"),
              std::string::npos)
        << result.errors;
    // The quote mark matters: the line expected above also contains "chain ", but followed by
    // "reads", so only a line quoting a pipeline would match.
    EXPECT_EQ(result.errors.find("chain \""), std::string::npos) << "no pipeline is built\n"
                                                                 << result.errors;
}

// Runs the refusal that the verbose test above finds explained in the log. "*:2" does reach the
// engine's category, but at warning level, so a refused file must not be logged as a warning or an
// error; the last setting raises a different category to debug.
TEST_F(DebugLog, IsSilentUnlessAskedFor) {
    for (const char* setting : {"", "*:2", "GST_ELEMENT_FACTORY:5"}) {
        const auto result = openDamaged({{"GST_DEBUG", setting}});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        // Looks for the category's name instead of an empty log, because these settings may let
        // GStreamer print lines of its own.
        EXPECT_EQ(result.errors.find("svirac-mci"), std::string::npos)
            << "GST_DEBUG=" << setting << "\n"
            << result.errors;
    }
}

} // namespace
