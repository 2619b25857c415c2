#include "tests/support/audio_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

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

    const EnvironmentChanges clientEnvironment{{"PULSE_SERVER", address_},
                                               {"HOME", dir_.path().string()}};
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

Recorder::Recorder(const PulseServer& server) : Recorder(server.captureSource()) {}

Recorder::Recorder(const SoundServer& server) : Recorder(server.captureSource()) {}

Recorder::Recorder(const CaptureSource& source) : file_(dir_ / "recording.raw") {
    ChildProcess::Options options;
    options.environment = source.environment;
    options.environment.emplace_back("HOME", dir_.path().string());
    options.standardOutput = file_;
    options.standardError = dir_ / "recorder.log";
    process_ = std::make_unique<ChildProcess>(source.command, options);
    // The monitor delivers silence even while nothing plays, so the first
    // bytes prove the recording stream is connected.
    if (!waitUntil([this] { return !samples().empty() || !process_->running(); }) ||
        !process_->running()) {
        throw std::runtime_error("the recorder did not start:\n" +
                                 readWholeFile(dir_ / "recorder.log"));
    }
}

Recorder::~Recorder() = default;

std::vector<std::int16_t> Recorder::samples() const {
    const std::string bytes = readWholeFile(file_);
    std::vector<std::int16_t> result(bytes.size() / sizeof(std::int16_t));
    // An empty vector's data() may be null, which memcpy must never get.
    if (!result.empty()) {
        std::memcpy(result.data(), bytes.data(), result.size() * sizeof(std::int16_t));
    }
    return result;
}

std::vector<std::int16_t> Recorder::stop() {
    process_->terminate();
    return samples();
}

bool Recorder::hears(double frequency, std::size_t from) const {
    return waitUntil([&] {
        const std::vector<std::int16_t> all = samples();
        if (all.size() <= from) {
            return false;
        }
        return std::ranges::any_of(
            stretchesOfSound(std::span(all).subspan(from), PulseServer::sampleRate),
            [frequency](std::span<const std::int16_t> stretch) {
                const double heard = dominantFrequency(stretch, PulseServer::sampleRate);
                return std::abs(heard - frequency) < frequency * 0.03;
            });
    });
}

std::string Recorder::heardFrom(std::size_t from) const {
    const std::vector<std::int16_t> all = samples();
    const double rate = PulseServer::sampleRate;
    std::ostringstream told;
    told << "captured " << static_cast<double>(all.size()) / rate << " s";
    if (all.size() <= from) {
        return told.str() + ", nothing from " + std::to_string(static_cast<double>(from) / rate) +
               " s on";
    }
    const std::span<const std::int16_t> after = std::span(all).subspan(from);
    const auto stretches = stretchesOfSound(after, PulseServer::sampleRate);
    told << "; from " << static_cast<double>(from) / rate << " s on: ";
    if (stretches.empty()) {
        told << "silence";
    }
    for (const std::span<const std::int16_t> stretch : stretches) {
        const auto at = static_cast<double>(stretch.data() - after.data()) / rate;
        told << dominantFrequency(stretch, PulseServer::sampleRate) << " Hz for "
             << static_cast<double>(stretch.size()) / rate << " s at +" << at << " s; ";
    }
    return told.str();
}

bool Recorder::fallsSilent() const {
    const std::size_t mark = samples().size();
    const double markSeconds = static_cast<double>(mark) / PulseServer::sampleRate;
    return waitUntil([&] {
        const std::vector<std::int16_t> all = samples();
        return all.size() > mark + PulseServer::sampleRate &&
               isSilentFrom(all, PulseServer::sampleRate, markSeconds + 0.5);
    });
}

} // namespace audiotest
