// Large files whose name promises another format than their content: the
// format is found from the first bytes, so an hour of sound under a wrong
// extension opens as quickly as under its own, and a file of four gibibytes
// of zeros is refused at once, after reading a few kilobytes of it.
#include "mci/testing/in_process.h"
#include "tests/support/mci_commands.h"
#include "tests/support/process_usage.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

using audiotest::Format;
using mcitest::length;
using mcitest::openCommand;
using mcitest::send;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* alias = "large";
constexpr double hour = 3600.0;
constexpr std::uintmax_t fourGibibytes = 4ULL << 30U;

// The files take seconds to make, so each is made once a process, and only
// when a test asks for it.
class LargeFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<audiotest::TempDir>("svirac-large");
        // Plugins and the registry are loaded once, by the first open.
        audiotest::writeTone(*folder_ / "warm.wav", Format::wav, 440.0, 0.5);
        send(openCommand(*folder_ / "warm.wav", alias));
        send(std::string("close ") + alias);
    }

    static void TearDownTestSuite() { folder_.reset(); }

    static void make(const std::string& source) {
        const fs::path file = *folder_ / source;
        if (fs::exists(file)) {
            return;
        }
        if (source == "zeros") {
            // Sparse: it takes no room on disk.
            std::ofstream(file).close();
            fs::resize_file(file, fourGibibytes);
            return;
        }
        const Format format = source == "hour.mp3"   ? Format::mp3
                              : source == "hour.m4a" ? Format::m4a
                                                     : Format::wma;
        audiotest::writeLongTone(file, format, hour);
    }

    void SetUp() override { mci::testing::setAudioOutput("fakesink sync=false"); }
    void TearDown() override {
        send("close all");
        mci::testing::setAudioOutput("");
    }

    // The same file under another name: a hard link, so nothing is copied.
    static fs::path named(const std::string& source, const std::string& name) {
        make(source);
        fs::path link = *folder_ / name;
        if (!fs::exists(link)) {
            fs::create_hard_link(*folder_ / source, link);
        }
        return link;
    }

    static std::unique_ptr<audiotest::TempDir> folder_;
};

std::unique_ptr<audiotest::TempDir> LargeFiles::folder_;

struct Misnamed {
    std::string source;
    std::string name;
};

class LargeUnderAnotherName : public LargeFiles, public testing::WithParamInterface<Misnamed> {};

TEST_P(LargeUnderAnotherName, OpensWithItsWholeLengthAndPlays) {
    const fs::path file = named(GetParam().source, GetParam().name);
    const auto started = Clock::now();
    ASSERT_EQ(send(openCommand(file, alias)), mci::ok) << fs::file_size(file) << " bytes";
    std::cout
        << file.filename().string() << " (" << fs::file_size(file) / 1000000 << " MB) opened in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
        << " ms\n";
    EXPECT_NEAR(static_cast<double>(length(alias)), hour * 1000, hour * 1000 * 0.02);
    EXPECT_EQ(send(std::string("play ") + alias), mci::ok);
}

INSTANTIATE_TEST_SUITE_P(Files, LargeUnderAnotherName,
                         testing::Values(Misnamed{"hour.mp3", "mp3-named.aac"},
                                         Misnamed{"hour.m4a", "m4a-named.aac"},
                                         Misnamed{"hour.m4a", "m4a-named.flac"},
                                         Misnamed{"hour.wma", "wma-named.aac"},
                                         Misnamed{"hour.wma", "wma-named.flac"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

struct Zeros {
    std::string name;
    MCIERROR expected;
};

class FourGibibytesOfZeros : public LargeFiles, public testing::WithParamInterface<Zeros> {};

TEST_P(FourGibibytesOfZeros, AreRefusedAfterReadingOnlyTheirFirstBytes) {
    const fs::path file = named("zeros", GetParam().name);
    const std::uint64_t before = audiotest::bytesReadSoFar();
    EXPECT_EQ(send(openCommand(file, alias)), GetParam().expected);
    const std::uint64_t read = audiotest::bytesReadSoFar() - before;
    EXPECT_LT(read, 1U << 20U) << "read " << read << " bytes of the " << fourGibibytes;
}

INSTANTIATE_TEST_SUITE_P(Names, FourGibibytesOfZeros,
                         testing::Values(Zeros{"zeros.mp3", mci::damagedFile},
                                         Zeros{"zeros.aac", mci::damagedFile},
                                         Zeros{"zeros.flac", mci::damagedFile},
                                         Zeros{"zeros.wav", mci::damagedFile},
                                         Zeros{"zeros.m4a", mci::damagedFile},
                                         Zeros{"zeros.data", mci::unrecognizedType},
                                         Zeros{"zeros-without-extension", mci::unrecognizedType}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
