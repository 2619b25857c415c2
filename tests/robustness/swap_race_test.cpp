// Another program swaps the chosen file for a named pipe or a device, over
// and over, while the file is opened: whichever the open meets, it answers at
// once, and never waits for a writer that does not come or reads a device.
#include "mci/testing/in_process.h"
#include "tests/robustness/watchdog.h"
#include "tests/support/mci_commands.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace {

using audiotest::Format;
using mcitest::openCommand;
using mcitest::send;
namespace fs = std::filesystem;

constexpr int rounds = 300;
constexpr std::chrono::seconds hangLimit{20};

struct Impostor {
    std::string name;
    std::function<void(const fs::path&)> make;
};

void PrintTo(const Impostor& impostor, std::ostream* out) {
    *out << impostor.name;
}

class SwappedWhileOpened : public testing::TestWithParam<Impostor> {
protected:
    void SetUp() override { mci::testing::setAudioOutput("fakesink sync=false"); }
    void TearDown() override {
        send("close all");
        mci::testing::setAudioOutput("");
    }

    audiotest::TempDir dir_{"svirac-swap"};
};

TEST_P(SwappedWhileOpened, EveryOpenAnswersAtOnceAndNeverHangs) {
    const fs::path chosen = dir_ / "song.mp3";
    const fs::path impostor = dir_ / "impostor";
    audiotest::writeTone(chosen, Format::mp3, 440.0, 0.5);
    GetParam().make(impostor);

    // Exchanged in one step, so the name always holds one or the other.
    std::jthread swapper([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            renameat2(AT_FDCWD, chosen.c_str(), AT_FDCWD, impostor.c_str(), RENAME_EXCHANGE);
        }
    });
    robustness::Watchdog watchdog(hangLimit);
    std::map<MCIERROR, int> answers;
    for (int round = 0; round < rounds; ++round) {
        const robustness::Watchdog::Guard guard(watchdog, "open of a swapped file, round " +
                                                              std::to_string(round));
        const MCIERROR opened = send(openCommand(chosen, "swapped"));
        ++answers[opened];
        EXPECT_TRUE(opened == mci::ok || opened == mci::notAFile)
            << "round " << round << ": " << opened;
        EXPECT_EQ(send("close swapped"), mci::ok);
    }
    swapper.request_stop();
    for (const auto& [code, count] : answers) {
        std::cout << "code " << code << " x" << count << '\n';
    }
}

INSTANTIATE_TEST_SUITE_P(
    Impostors, SwappedWhileOpened,
    testing::Values(
        Impostor{"NamedPipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        Impostor{"LinkToADevice", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }}),
    [](const auto& info) { return info.param.name; });

} // namespace
