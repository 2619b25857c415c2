// Cover pictures of fifty megabytes in every container the service plays:
// the engine, as the player loads it (through the engine probe), never reads
// them, so a file with one costs no more memory while it opens and plays, nor
// after it is closed, than the same file without.
#include "mci/mci.h"
#include "tests/support/process_usage.h"
#include "tests/support/processes.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using audiotest::Format;
namespace fs = std::filesystem;

constexpr std::size_t pictureBytes = std::size_t{50} << 20U;
constexpr std::size_t largestOggFlacPicture = std::size_t{12} << 20U;
// Allocators and the sound server's buffers differ a little from run to run.
constexpr long slackKilobytes = 10L * 1024;

struct Figures {
    MCIERROR opened = mci::internalError;
    long length = -1;
    long residentAfterClose = -1; // kilobytes
    long peak = -1;               // kilobytes
    long long read = -1;          // bytes
};

std::ostream& operator<<(std::ostream& out, const Figures& figures) {
    return out << "open " << figures.opened << ", length " << figures.length << " ms, "
               << figures.peak << " kB at most, " << figures.residentAfterClose
               << " kB after close, " << figures.read << " bytes read";
}

// Opens, plays for a moment and closes the file in a program of its own.
Figures figuresOf(const fs::path& file) {
    const auto result =
        audiotest::runProgram({"env", "-u", "GST_REGISTRY", "-u", "GST_REGISTRY_1_0", ENGINE_PROBE,
                               "open " + file.string() + " alias a", "status a length", "play a",
                               "wait:300", "close a", "memory"},
                              {{"LD_LIBRARY_PATH", ENGINE_DIR}});
    std::istringstream lines(result.output);
    Figures figures;
    std::string word;
    long unused = 0;
    lines >> figures.opened >> unused >> figures.length >> unused >> unused >> word;
    lines >> figures.residentAfterClose >> figures.peak >> figures.read;
    return figures;
}

struct Container {
    std::string name;
    Format format;
    std::string extension;
};

void PrintTo(const Container& container, std::ostream* out) {
    *out << container.name;
}

class CoverPictures : public testing::TestWithParam<Container> {
protected:
    audiotest::TempDir dir_{"svirac-covers"};
    audiotest::TempDir cache_{"svirac-cache"};
    audiotest::ScopedEnvironment cacheOfItsOwn_{{{"XDG_CACHE_HOME", cache_.path().string()}}};
    audiotest::PulseServer server_;
};

TEST_P(CoverPictures, CostNoMemoryAndAreNeverRead) {
    if (!audiotest::residentMemoryTellsLeaks) {
        GTEST_SKIP() << "resident memory says nothing under AddressSanitizer";
    }
    const Container& container = GetParam();
    const fs::path plain = dir_ / ("plain." + container.extension);
    const fs::path covered = dir_ / ("covered." + container.extension);
    audiotest::writeTone(plain, container.format, 440.0, 1.0);
    // A FLAC metadata block holds 16 MiB at most, and FLAC in Ogg one.
    const std::size_t pictures =
        container.format == Format::oggFlac ? largestOggFlacPicture : pictureBytes;
    audiotest::writeToneWithPictures(covered, container.format, 1.0, pictures);
    ASSERT_GT(fs::file_size(covered), pictures);

    figuresOf(plain); // the registry is built once, by the first start
    const Figures without = figuresOf(plain);
    const Figures with = figuresOf(covered);
    ASSERT_EQ(without.opened, mci::ok) << without;
    EXPECT_EQ(with.opened, mci::ok) << with;
    EXPECT_NEAR(with.length, without.length, 100) << with;
    EXPECT_LT(with.peak, without.peak + slackKilobytes) << with << "\nwithout: " << without;
    EXPECT_LT(with.residentAfterClose, without.residentAfterClose + slackKilobytes)
        << with << "\nwithout: " << without;
    EXPECT_LT(with.read, without.read + static_cast<long long>(pictures / 10))
        << with << "\nwithout: " << without;
}

INSTANTIATE_TEST_SUITE_P(Containers, CoverPictures,
                         testing::Values(Container{"Id3InMp3", Format::mp3, "mp3"},
                                         Container{"OggVorbis", Format::oggVorbis, "ogg"},
                                         Container{"Opus", Format::oggOpus, "opus"},
                                         Container{"FlacInOgg", Format::oggFlac, "oga"},
                                         Container{"Flac", Format::flac, "flac"},
                                         Container{"M4a", Format::m4a, "m4a"},
                                         Container{"Wma", Format::wma, "wma"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
