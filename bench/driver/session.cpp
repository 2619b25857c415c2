/*
 * Starts programs in an isolated setting and times how long their windows take to appear. The
 * constructor prepares a home, a runtime folder and the song; environmentFor then turns a screen
 * and a sound server into environment changes, which launch and run hand to the child while
 * InFolder holds this process in the requested folder. startWindow builds on launch and watches
 * the X connection for the new window. OnGnome fills the session's shared desktop_ variables,
 * which environments built during its lifetime pick up. The current folder belongs to the whole
 * process, so programs must be started from one thread at a time.
 */
#include "bench/driver/session.h"

#include "bench/driver/song.h"

#include <stdexcept>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto windowLimit = 30s;

// Sets a variable, or replaces what the changes already set it to.
void setVariable(audiotest::EnvironmentChanges& environment, const std::string& name,
                 const std::string& value) {
    // Erasing first keeps one entry per name, so a later value cannot sit beside an earlier one
    // for the same variable.
    std::erase_if(environment, [&name](const auto& variable) { return variable.first == name; });
    environment.emplace_back(name, value);
}

} // namespace

Settings Settings::quick() {
    Settings quick;
    quick.smoke = true;
    quick.startRuns = 1;
    quick.soundRounds = 1;
    quick.warmPlays = 1;
    quick.playingRounds = 1;
    quick.cpuWindowSeconds = 2;
    quick.folderSizes = {1000, 10000};
    quick.folderRuns = 1;
    quick.bigFolderRuns = 1;
    quick.presses = 30;
    quick.pressBlock = 10;
    quick.repeatRuns = 1;
    return quick;
}

// The old folder is read in the initializer list, before the move. Nested instances must end in
// reverse order, or the process is left in the wrong folder. A folder that cannot be entered
// throws and leaves the current one unchanged.
InFolder::InFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
    // A destructor must not throw, so a failed return leaves the process where it is.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

Session::Session(Settings settings, Programs programs)
    : settings_(std::move(settings)), programs_(std::move(programs)) {
    std::filesystem::create_directory(home_ / "runtime");
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    // Long enough to play through the CPU window after the player settles.
    song_ = music_ / "song.mp3";
    // The full settings give 20 + 10 = 30 seconds of song, the quick ones 2 + 10 = 12.
    writeSong(song_, settings_.cpuWindowSeconds + 10);
    songLeadIn_ = leadingSilenceSeconds(song_);
}

std::string nameOf(Sound sound) {
    return sound == Sound::pulseAudio ? "PulseAudio" : "PipeWire";
}

audiotest::PipeWireServer& Session::pipeWire() {
    // Asking for PipeWire's address, process or environment also ends up here and starts it; work
    // on PulseAudio alone does not.
    if (!pipeWire_) {
        pipeWire_ = std::make_unique<audiotest::PipeWireServer>(
            audiotest::PipeWireServer::Bridge::pulseAudio);
    }
    return *pipeWire_;
}

std::string Session::pulseAddress(Sound sound) {
    return sound == Sound::pulseAudio ? pulse_.address() : pipeWire().pulseAddress();
}

audiotest::Freezable& Session::serverProcess(Sound sound) {
    if (sound == Sound::pulseAudio) {
        return pulse_;
    }
    return pipeWire();
}

// Each program reaches one sound server and no session bus, whatever this
// process's own environment says while a PipeWire runs.
audiotest::EnvironmentChanges Session::environmentFor(Screen screen, Sound sound) {
    audiotest::EnvironmentChanges environment{
        {"HOME", home_.path().string()},
        {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
        {"PULSE_SERVER", pulseAddress(sound)},
        {"PIPEWIRE_REMOTE",
         sound == Sound::pipeWire ? pipeWire().remote() : (home_ / "no-pipewire").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/svirac-bench-no-bus"},
    };
    // Applied after the defaults so that the desktop's values win: under OnGnome its bus address
    // replaces the nonexistent one above.
    for (const auto& [name, value] : desktop_) {
        setVariable(environment, name, value);
    }
    switch (screen) {
    case Screen::xserver:
        environment.emplace_back("DISPLAY", xserver_.display());
        environment.emplace_back("QT_QPA_PLATFORM", "xcb");
        break;
    case Screen::offscreen:
        environment.emplace_back("QT_QPA_PLATFORM", "offscreen");
        break;
    case Screen::none:
        break;
    }
    return environment;
}

std::unique_ptr<audiotest::ChildProcess> Session::launch(const std::vector<std::string>& arguments,
                                                         const std::filesystem::path& folder,
                                                         Screen screen, Sound sound) {
    audiotest::ChildProcess::Options options;
    options.environment = environmentFor(screen, sound);
    const std::string name = std::filesystem::path(arguments.front()).filename().string();
    // The counter is shared by all programs, so no log is overwritten: a first launch of mpg123
    // writes mpg123-1.log, and a second launch of anything ends in -2.log.
    options.standardError = home_ / (name + "-" + std::to_string(++launched_) + ".log");
    const InFolder there(folder);
    return std::make_unique<audiotest::ChildProcess>(arguments, options);
}

StartedWindow Session::startWindow(const std::string& program, const std::filesystem::path& folder,
                                   Sound sound) {
    return startWindow(std::vector<std::string>{program}, folder, sound);
}

StartedWindow Session::startWindow(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& folder, Sound sound) {
    const std::string& program = arguments.front();
    // Events left from an earlier program could otherwise be taken for this one's window.
    x_.forgetEvents();
    StartedWindow started;
    const Clock::time_point start = Clock::now();
    started.process = launch(arguments, folder, Screen::xserver, sound);
    const auto window = x_.waitForMap(start + windowLimit);
    if (!window) {
        throw std::runtime_error(program + " mapped no window");
    }
    started.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    started.window = *window;
    // This deadline also counts from the start, so mapping and first drawing share the same 30
    // seconds.
    const auto drawn = x_.waitForFirstDrawing(*window, start + windowLimit);
    if (!drawn) {
        throw std::runtime_error(program + " drew nothing into its window");
    }
    started.firstFrameSeconds = std::chrono::duration<double>(*drawn - start).count();
    return started;
}

OnGnome::OnGnome(Session& session)
    : session_(session),
      bus_(e2e::SessionBus::Services::installed, {{"XDG_CURRENT_DESKTOP", "GNOME"},
                                                  {"GSETTINGS_BACKEND", "memory"},
                                                  {"DISPLAY", session.display()},
                                                  {"HOME", session.home().string()}}) {
    // Set once the bus exists, because its address is needed here.
    session_.desktop_ = {{"XDG_CURRENT_DESKTOP", "GNOME"},
                         {"QT_QPA_PLATFORMTHEME", ""},
                         {"GSETTINGS_BACKEND", "memory"},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
}

OnGnome::~OnGnome() {
    // Runs before bus_ is destroyed, so no environment built later names a bus that has gone.
    session_.desktop_.clear();
}

audiotest::ProgramResult Session::run(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& folder, Screen screen) {
    const InFolder there(folder);
    return audiotest::runProgram(arguments, environmentFor(screen, Sound::pulseAudio));
}

} // namespace bench
