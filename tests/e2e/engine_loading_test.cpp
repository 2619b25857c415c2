// The player loads its sound engine with the first command, not at start: a
// window nobody has pressed Play in holds no GStreamer; after Play it holds
// the engine module the program was installed with, and the tone is heard.
// The desktop asking what plays does not load it either.
// Built for the program in the build tree here, and in tests/packaging for
// the installed one, which has only its RUNPATH to find the module by.
#include "tests/support/desktop_session.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/session_bus.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

namespace fs = std::filesystem;

constexpr double toneHz = 440.0;

// Every file mapped into the process.
std::set<fs::path> mappedFiles(const std::string& pid) {
    std::ifstream maps("/proc/" + pid + "/maps");
    std::set<fs::path> files;
    for (std::string line; std::getline(maps, line);) {
        if (const auto path = line.find('/'); path != std::string::npos) {
            files.insert(line.substr(path));
        }
    }
    return files;
}

bool holdsGStreamer(const std::set<fs::path>& files) {
    return std::ranges::any_of(
        files, [](const fs::path& file) { return file.filename().string().starts_with("libgst"); });
}

bool holdsAnEngineModule(const std::set<fs::path>& files) {
    return std::ranges::any_of(files, [](const fs::path& file) {
        return file.filename() == fs::path(ENGINE_MODULE).filename();
    });
}

class EngineLoading : public ::testing::Test {
protected:
    void SetUp() override {
        audiotest::writeTone(music / "tone.wav", audiotest::Format::wav, toneHz, 10.0);
    }

    // The process behind the window, as the window itself announces it.
    std::string pidOf(const e2e::Player& app) {
        const audiotest::ProgramResult result = audiotest::runProgram(
            {"xdotool", "getwindowpid", app.window()}, {{"DISPLAY", xserver.display()}});
        std::string pid = result.output;
        pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
        return pid;
    }

    audiotest::PulseServer pulse;
    audiotest::Recorder recorder{pulse};
    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-engine-music"};
};

TEST_F(EngineLoading, IdleWindowHoldsNoGStreamerAndPlayLoadsTheProgramsOwnEngine) {
    e2e::Player app(xserver, music.path(), programs);
    const std::string pid = pidOf(app);
    ASSERT_FALSE(pid.empty()) << "the window names no process";

    const std::set<fs::path> idle = mappedFiles(pid);
    ASSERT_TRUE(idle.contains(fs::canonical(SVIRAC_EXECUTABLE))) << "not the player's process";
    EXPECT_FALSE(holdsGStreamer(idle)) << "GStreamer is loaded before any command";
    EXPECT_FALSE(holdsAnEngineModule(idle));

    const std::size_t before = recorder.samples().size();
    app.keys({"Tab", "Tab", "Tab", "Tab"}); // the file list, its first file
    ASSERT_TRUE(app.moveInListTo("Home", "tone.wav"));
    app.keys({"Return"});
    EXPECT_TRUE(recorder.hears(toneHz, before)) << "the tone was not heard";

    const std::set<fs::path> playing = mappedFiles(pid);
    EXPECT_TRUE(holdsGStreamer(playing));
    EXPECT_TRUE(playing.contains(fs::canonical(ENGINE_MODULE)))
        << "the engine did not come from " << ENGINE_MODULE;
    EXPECT_TRUE(app.running());
}

// The desktop's media controls ask a player what it plays as soon as it
// appears; before the first command the answer needs no engine.
TEST_F(EngineLoading, TheDesktopAskingWhatPlaysLoadsNoEngine) {
    const e2e::SessionBus bus;
    e2e::Player app(xserver, music.path(), programs, bus.environment());
    const std::string pid = pidOf(app);
    ASSERT_FALSE(pid.empty()) << "the window names no process";

    std::string status;
    ASSERT_TRUE(audiotest::waitUntil([&] {
        status =
            audiotest::runProgram({"playerctl", "--player=svirac", "status"}, bus.environment())
                .output;
        return !status.empty();
    })) << "playerctl does not find the player";
    EXPECT_EQ(status, "Stopped\n");
    const std::set<fs::path> asked = mappedFiles(pid);
    EXPECT_FALSE(holdsGStreamer(asked));
    EXPECT_FALSE(holdsAnEngineModule(asked));
}

} // namespace
