/*
 * Starts a private sound server under one folder and tears it down again. The constructor launches
 * the session bus, PipeWire, WirePlumber and, when asked, the PulseAudio bridge in that order,
 * waiting after each until it is ready, since the later ones connect to those before. Then it
 * makes a sink, waits for it to become the default, and points this process's own environment at
 * the server. The folder holds the sockets, configuration and logs, and a process that dies during
 * start-up ends the wait with the logs in the exception.
 */
#include "tests/support/processes.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace audiotest {
namespace {

using namespace std::chrono_literals;

// The limit holds for one wait, not for the whole start.
constexpr auto startLimit = 20s;

// WirePlumber would otherwise add the machine's own sound cards, cameras
// and Bluetooth devices to the private server, and a real card could become
// its default sink.
constexpr const char* sessionManagerConfiguration = "alsa_monitor.enabled = false\n"
                                                    "v4l2_monitor.enabled = false\n"
                                                    "libcamera_monitor.enabled = false\n";
constexpr const char* bluetoothConfiguration = "bluez_monitor.enabled = false\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// If a step throws, the destructor does not run; the processes started so far are then ended by
// ~ChildProcess as processes_ is destroyed.
PipeWireServer::PipeWireServer(Bridge bridge) {
    const auto runtime = dir_ / "runtime";
    const auto config = dir_ / "home" / ".config";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(config / "wireplumber" / "main.lua.d");
    std::filesystem::create_directories(config / "wireplumber" / "bluetooth.lua.d");
    writeTextFile(config / "wireplumber" / "main.lua.d" / "90-svirac-tests.lua",
                  sessionManagerConfiguration);
    writeTextFile(config / "wireplumber" / "bluetooth.lua.d" / "90-svirac-tests.lua",
                  bluetoothConfiguration);
    remote_ = (runtime / "pipewire-0").string();
    bus_ = "unix:path=" + (dir_ / "bus").string();
    // Without the bridge the address names a socket nothing here creates, so a PulseAudio client
    // fails instead of finding the machine's own server.
    pulseAddress_ = bridge == Bridge::pulseAudio ? "unix:" + (runtime / "pulse" / "native").string()
                                                 : "unix:" + (dir_ / "no-pulse-here").string();

    launch("dbus-daemon");
    waitFor("the session bus", [&] { return std::filesystem::exists(dir_ / "bus"); });
    // The pointer stays good while processes_ grows, because the vector moves the owning pointers
    // and not the ChildProcess objects.
    daemon_ = &launch("pipewire");
    waitFor("pipewire", [&] { return std::filesystem::exists(remote_); });
    launch("wireplumber");
    // PipeWire's socket says nothing about the session manager, so the server's client list is
    // asked until WirePlumber appears in it.
    waitFor("wireplumber", [&] {
        return contains(runProgram({"pw-cli", "ls", "Client"}, clientEnvironment()).output,
                        "\"WirePlumber\"");
    });
    if (bridge == Bridge::pulseAudio) {
        launch("pipewire-pulse");
        waitFor("pipewire-pulse", [&] {
            return runProgram({"pactl", "info"}, clientEnvironment()).exitCode == 0;
        });
    }
    makeCaptureSink();
    // Last, because the tools run above get these variables passed explicitly, and a failed start
    // then leaves the test's environment untouched.
    environment_ = std::make_unique<ScopedEnvironment>(clientEnvironment());
}

PipeWireServer::~PipeWireServer() {
    thaw();
    environment_.reset();
    // Clients first, the daemon and the bus last.
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
        (*process)->terminate();
    }
}

EnvironmentChanges PipeWireServer::clientEnvironment() const {
    return {{"PIPEWIRE_REMOTE", remote_},
            {"PULSE_SERVER", pulseAddress_},
            {"DBUS_SESSION_BUS_ADDRESS", bus_}};
}

ChildProcess& PipeWireServer::launch(const std::string& program) {
    std::vector<std::string> arguments{program};
    if (program == "dbus-daemon") {
        // With --nofork, dbus-daemon stays the very process that ChildProcess started and can
        // watch and terminate.
        arguments = {program, "--session", "--nofork", "--nopidfile", "--address=" + bus_};
    }
    ChildProcess::Options options;
    options.environment = clientEnvironment();
    const std::vector<std::pair<std::string, std::string>> own{
        {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
        {"HOME", (dir_ / "home").string()},
        {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
        {"XDG_STATE_HOME", (dir_ / "home" / ".local" / "state").string()},
    };
    options.environment.insert(options.environment.end(), own.begin(), own.end());
    options.standardError = dir_ / (program + ".log");
    options.standardOutput = options.standardError;
    processes_.push_back(std::make_unique<ChildProcess>(arguments, options));
    return *processes_.back();
}

void PipeWireServer::waitFor(const std::string& what, const std::function<bool()>& ready) {
    const auto allRunning = [this] {
        return std::ranges::all_of(processes_,
                                   [](const auto& process) { return process->running(); });
    };
    // The wait also ends when a process has died, so a crash is reported at once and not after 20
    // seconds. The second check is needed because the condition is met in that case too.
    if (!waitUntil([&] { return !allRunning() || ready(); }, startLimit) || !allRunning()) {
        throw std::runtime_error("the private PipeWire did not come up (" + what + "):\n" + logs());
    }
}

// A sink that PipeWire runs on its own clock, as it would a sound card, and
// that outlives the command that made it.
void PipeWireServer::makeCaptureSink() {
    const std::string properties =
        std::string("{ factory.name=support.null-audio-sink node.name=") + PulseServer::sinkName +
        " node.description=" + PulseServer::sinkName +
        " media.class=Audio/Sink object.linger=true audio.rate=" +
        std::to_string(PulseServer::sampleRate) + " audio.position=[ FL FR ] }";
    const ProgramResult made =
        runProgram({"pw-cli", "create-node", "adapter", properties}, clientEnvironment());
    if (made.exitCode != 0) {
        throw std::runtime_error("pw-cli could not make the capture sink: " + made.errors);
    }
    // Played into without a target, the sound goes to the default sink.
    waitFor("the capture sink as default", [&] {
        // The quotes around the name make the match whole: a sink whose name merely contains this
        // one does not count.
        return contains(
            runProgram({"pw-metadata", "0", "default.audio.sink"}, clientEnvironment()).output,
            std::string("\"") + PulseServer::sinkName + "\"");
    });
}

pid_t PipeWireServer::frozenProcess() const {
    return daemon_ != nullptr ? daemon_->pid() : -1;
}

std::string PipeWireServer::logs() const {
    std::string all;
    // These names must match those given to launch(), which names each log after its program. A
    // server that was not started has no log and is skipped.
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse"}) {
        const auto log = dir_ / (std::string(program) + ".log");
        if (std::filesystem::exists(log)) {
            all += std::string("--- ") + program + "\n" + readWholeFile(log);
        }
    }
    return all;
}

// With stream.capture.sink the recording is of what is played into the sink, not of an input. It
// is asked for as one channel of 16-bit samples, so each frame on standard output takes 2 bytes.
CaptureSource PipeWireServer::captureSource() const {
    return {{
                "pw-record",
                std::string("--target=") + PulseServer::sinkName,
                "--properties={ stream.capture.sink=true }",
                "--rate=" + std::to_string(PulseServer::sampleRate),
                "--channels=1",
                "--format=s16",
                "--latency=20ms",
                "-",
            },
            clientEnvironment()};
}

} // namespace audiotest
