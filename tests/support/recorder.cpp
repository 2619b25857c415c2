/*
 * Captures what a sound server plays by running its capture command with standard output sent to a
 * raw file, then answers questions about that file. The constructor returns only once samples have
 * arrived. Each question reads the whole file afresh, so the waiting ones see the recording grow
 * from poll to poll. Positions are sample counts from the start of the recording, and
 * PulseServer::sampleRate turns them into seconds.
 */
#include "tests/support/recorder.h"

#include "tests/support/analysis.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <sstream>
#include <stdexcept>

namespace audiotest {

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

// Members are destroyed in reverse order of declaration, so process_ goes before dir_, the folder
// that holds the file it writes.
Recorder::~Recorder() = default;

std::vector<std::int16_t> Recorder::samples() const {
    const std::string bytes = readWholeFile(file_);
    // The file may be read in the middle of a write; the integer division drops a sample of which
    // only half is there, so 5 bytes give 2 samples.
    std::vector<std::int16_t> result(bytes.size() / sizeof(std::int16_t));
    // An empty vector's data() may be null, which memcpy must never get.
    if (!result.empty()) {
        std::memcpy(result.data(), bytes.data(), result.size() * sizeof(std::int16_t));
    }
    return result;
}

std::vector<std::int16_t> Recorder::stop() {
    // The recorder is ended before the file is read, so the result is the final recording.
    process_->terminate();
    return samples();
}

bool Recorder::hears(double frequency, std::size_t from) const {
    return waitUntil([&] {
        const std::vector<std::int16_t> all = samples();
        // subspan() must not start beyond the end; until the capture has passed `from`, the wait
        // goes on.
        if (all.size() <= from) {
            return false;
        }
        return std::ranges::any_of(
            stretchesOfSound(std::span(all).subspan(from), PulseServer::sampleRate),
            [frequency](std::span<const std::int16_t> stretch) {
                const double heard = dominantFrequency(stretch, PulseServer::sampleRate);
                // For 440 Hz, a measured tone between 426.8 and 453.2 Hz counts as heard.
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
        // Each stretch is a view into `after`, so the pointer difference is its offset in samples.
        // The time printed after the plus sign thus counts from `from`, not from the start of the
        // recording.
        const auto at = static_cast<double>(stretch.data() - after.data()) / rate;
        told << dominantFrequency(stretch, PulseServer::sampleRate) << " Hz for "
             << static_cast<double>(stretch.size()) / rate << " s at +" << at << " s; ";
    }
    return told.str();
}

bool Recorder::fallsSilent() const {
    // The mark is taken once, before the wait. With 2 s captured by then, the answer needs more
    // than 3 s in the file and silence from 2.5 s on; a sound after that point keeps every later
    // poll false.
    const std::size_t mark = samples().size();
    const double markSeconds = static_cast<double>(mark) / PulseServer::sampleRate;
    return waitUntil([&] {
        const std::vector<std::int16_t> all = samples();
        return all.size() > mark + PulseServer::sampleRate &&
               isSilentFrom(all, PulseServer::sampleRate, markSeconds + 0.5);
    });
}

} // namespace audiotest
