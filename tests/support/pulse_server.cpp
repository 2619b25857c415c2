/*
 * Runs a private PulseAudio daemon for a test, with a null sink as default output and a
 * native-protocol socket in a temporary folder. The constructor writes the configuration, starts
 * the daemon and sets up the scoped environment last, once the server has answered. Stopping,
 * killing and restarting replace only the child process: folder, socket path and configuration
 * stay, so a restarted server is found at the same address. The capture source is the command that
 * records the null sink's monitor.
 */
#include "tests/support/processes.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace audiotest {
namespace {

// Without norewinds the null sink renders up to two seconds ahead while no
// one records its monitor, so playback would stall and positions lag.
void writeServerConfiguration(const std::filesystem::path& file,
                              const std::filesystem::path& socket) {
    writeTextFile(
        file, "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() +
                  "\n" + "load-module module-null-sink sink_name=" + PulseServer::sinkName +
                  " rate=" + std::to_string(PulseServer::sampleRate) + " norewinds=1\n" +
                  "set-default-sink " + PulseServer::sinkName + "\n");
}

} // namespace

PulseServer::PulseServer() {
    address_ = "unix:" + (dir_ / "native").string();
    std::filesystem::create_directory(dir_ / "runtime");
    // permissions() replaces the whole mode by default, so the folder ends up as exactly 0700,
    // which is what XDG_RUNTIME_DIR has to be.
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    writeServerConfiguration(dir_ / "server.pa", dir_ / "native");
    start();
    environment_ = std::make_unique<ScopedEnvironment>(EnvironmentChanges{
        {"PULSE_SERVER", address_}, {"PIPEWIRE_REMOTE", (dir_ / "no-pipewire-here").string()}});
}

PulseServer::~PulseServer() {
    stop();
}

void PulseServer::start() {
    // -n keeps the default script from loading, so server.pa alone decides the modules. Without
    // daemonizing, the server stays the direct child, whose pid the other methods rely on.
    const std::vector<std::string> arguments{
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        "-F",
        (dir_ / "server.pa").string(),
    };
    ChildProcess::Options options;
    options.environment = {{"HOME", dir_.path().string()},
                           {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()}};
    options.standardError = dir_ / "server.log";
    process_ = std::make_unique<ChildProcess>(arguments, options);

    // pactl gets the address explicitly, because on the first start environment_ is not set yet.
    const EnvironmentChanges clientEnvironment{{"PULSE_SERVER", address_},
                                               {"HOME", dir_.path().string()}};
    // An exited daemon ends the wait too, so a failed start is reported at once instead of after
    // the whole time limit.
    const bool answers = waitUntil([&] {
        return !process_->running() ||
               runProgram({"pactl", "info"}, clientEnvironment).exitCode == 0;
    });
    if (!answers || !process_->running()) {
        process_.reset();
        throw std::runtime_error("the private PulseAudio server did not come up:\n" +
                                 readWholeFile(dir_ / "server.log"));
    }
}

bool PulseServer::running() {
    return process_ && process_->running();
}

void PulseServer::stop() {
    // This has to come while process_ is still set: after the reset, frozenProcess() answers -1.
    thaw();
    if (process_) {
        process_->terminate();
        process_.reset();
    }
}

void PulseServer::kill() {
    thaw();
    if (process_) {
        process_->kill();
        process_.reset();
    }
}

void PulseServer::restart() {
    stop();
    start();
}

pid_t PulseServer::frozenProcess() const {
    return process_ ? process_->pid() : -1;
}

CaptureSource PulseServer::captureSource() const {
    // The raw stream has no header, so format, rate and channel count must agree with what
    // Recorder assumes when it reads the bytes.
    return {{
                "parec",
                std::string("--device=") + sinkName + ".monitor",
                "--format=s16le",
                "--rate=" + std::to_string(sampleRate),
                "--channels=1",
                "--latency-msec=20",
            },
            {{"PULSE_SERVER", address_}}};
}

} // namespace audiotest
