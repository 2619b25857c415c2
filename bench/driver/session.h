// What every figure runs in: a private X server, private sound servers with
// a null sink (PulseAudio, and PipeWire with its PulseAudio bridge, as
// Debian's desktops run it), the song, and the way programs are started on
// them.
#pragma once

#include "bench/driver/x_client.h"
#include "tests/support/desktop_session.h"
#include "tests/support/processes.h"
#include "tests/support/session_bus.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// How many runs each figure takes. The smoke settings only prove that every
// figure can be measured.
struct Settings {
    bool smoke = false;
    int startRuns = 10;
    int soundRounds = 7;
    int warmPlays = 3;
    int playingRounds = 3;
    double cpuWindowSeconds = 20;
    std::vector<int> folderSizes{10000, 100000, 1000000};
    int folderRuns = 5;
    int bigFolderRuns = 3; // for the largest size
    int presses = 1000;
    int pressBlock = 100;
    int repeatRuns = 3;

    static Settings full() { return {}; }
    static Settings quick();
};

struct Programs {
    std::string svirac = SVIRAC_EXECUTABLE;
    std::string floorWindow = FLOOR_WINDOW_EXECUTABLE;
    std::string folderFloor = FOLDER_FLOOR_EXECUTABLE;
    std::string fileList = FILE_LIST_EXECUTABLE;
    std::string repeatedPlay = REPEATED_PLAY_EXECUTABLE;
};

// A program whose window has been mapped, and how long that took.
struct StartedWindow {
    std::unique_ptr<audiotest::ChildProcess> process;
    WindowId window = 0;
    double seconds = 0;
    // Until its first drawing reached the X server.
    double firstFrameSeconds = 0;
};

enum class Screen { xserver, offscreen, none };

// The sound server a program plays into.
enum class Sound { pulseAudio, pipeWire };

std::string nameOf(Sound sound);

class Session {
public:
    Session(Settings settings, Programs programs);

    const Settings& settings() const { return settings_; }
    const Programs& programs() const { return programs_; }
    const audiotest::PulseServer& pulse() const { return pulse_; }
    // Started when a figure first asks for it.
    audiotest::PipeWireServer& pipeWire();
    // Where a program reaches the server through PulseAudio's protocol.
    std::string pulseAddress(Sound sound);
    // The server's process, to stop and continue it.
    audiotest::Freezable& serverProcess(Sound sound);
    XClient& x() { return x_; }
    const std::string& display() const { return xserver_.display(); }
    const std::filesystem::path& song() const { return song_; }
    // The home every program started gets, kept across runs.
    const std::filesystem::path& home() const { return home_.path(); }
    // The folder that holds the song and nothing else.
    std::filesystem::path musicFolder() const { return music_.path(); }
    double songLeadIn() const { return songLeadIn_; }

    // Starts a program in a folder, as a desktop would: its own home (kept
    // across runs, so caches are warm as on a person's machine), the sound
    // server, and the screen asked for.
    std::unique_ptr<audiotest::ChildProcess> launch(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& folder,
                                                    Screen screen, Sound sound = Sound::pulseAudio);
    // Starts a program on the X server and times it from its start until
    // its window is mapped. Throws if no window appears.
    StartedWindow startWindow(const std::string& program, const std::filesystem::path& folder,
                              Sound sound = Sound::pulseAudio);
    StartedWindow startWindow(const std::vector<std::string>& arguments,
                              const std::filesystem::path& folder, Sound sound = Sound::pulseAudio);
    // Runs a program to its end in a folder and returns what it printed.
    audiotest::ProgramResult run(const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder, Screen screen);

private:
    friend class OnGnome;
    audiotest::EnvironmentChanges environmentFor(Screen screen, Sound sound);

    Settings settings_;
    Programs programs_;
    audiotest::PulseServer pulse_;
    std::unique_ptr<audiotest::PipeWireServer> pipeWire_;
    e2e::XServer xserver_;
    XClient x_{xserver_.display()};
    audiotest::TempDir home_{"svirac-bench-home"};
    audiotest::TempDir music_{"svirac-bench-music"};
    std::filesystem::path song_;
    double songLeadIn_ = 0;
    int launched_ = 0;
    // What the desktop adds to every program's environment.
    audiotest::EnvironmentChanges desktop_;
};

// While it lives, every program the session starts runs on GNOME as it
// ships: XDG_CURRENT_DESKTOP says so, and a session bus of its own starts
// GNOME's settings portal when a program first asks, with GNOME's default
// settings (GSettings in memory). Programs find the bus, as on a desktop.
class OnGnome {
public:
    explicit OnGnome(Session& session);
    ~OnGnome();
    OnGnome(const OnGnome&) = delete;
    OnGnome& operator=(const OnGnome&) = delete;

private:
    Session& session_;
    e2e::SessionBus bus_;
};

// Moves this process to another current folder while it lives, so that the
// children started meanwhile begin there.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace bench
