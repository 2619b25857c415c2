// Content detection on a file broken in its first bytes, with every core
// busy so that the threads the service starts run in any order. It runs alone,
// since the load it makes would slow every test beside it.
#include "mci/testing/in_process.h"
#include "tests/robustness/corpus.h"
#include "tests/support/mci_commands.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using mcitest::openCommand;
using mcitest::send;
namespace fs = std::filesystem;

constexpr const char* alias = "damaged";

// Keeps every core busy, so that threads the service starts run in any order.
class CpuLoad {
public:
    CpuLoad() {
        for (unsigned i = 0; i < std::max(2U, std::thread::hardware_concurrency()); ++i) {
            spinners_.emplace_back([](const std::stop_token& stop) {
                volatile unsigned spin = 0;
                while (!stop.stop_requested()) {
                    spin = spin + 1;
                }
            });
        }
    }

private:
    std::vector<std::jthread> spinners_;
};

// A file cut inside its headers fails in the demuxer's first read. Content
// detection must report that however the demuxer's thread is scheduled, not
// wait for the open to time out.
TEST(ContentDetection, RefusesAFileBrokenInItsFirstBytesEveryTime) {
    audiotest::TempDir dir;
    const robustness::GoodFiles good(dir.path());
    const fs::path cut = dir / "cut";
    fs::copy_file(good.of("ogg"), cut);
    audiotest::truncateFile(cut, fs::file_size(cut) / 2);
    mci::testing::setAudioOutput("fakesink sync=false");
    const CpuLoad load;
    constexpr int attempts = 100;
    int refused = 0;
    for (int i = 0; i < attempts; ++i) {
        const MCIERROR opened = send(openCommand(cut, alias));
        EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
        if (opened != mci::damagedFile) {
            ADD_FAILURE() << "attempt " << i << " answered " << opened;
            break;
        }
        ++refused;
    }
    EXPECT_EQ(refused, attempts);
    mci::testing::setAudioOutput("");
}

} // namespace
