// Listens to the private sound server's null sink, through parec on its
// monitor, and notes when sound first arrives after a moment of interest.
// Times are those at which the samples reached this process, so they include
// the monitor's small latency, which is the same for every player measured.
#pragma once

#include "bench/driver/x_client.h"
#include "tests/support/processes.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace bench {

class SoundProbe {
public:
    SoundProbe(const audiotest::PulseServer& server, std::chrono::milliseconds latency);
    // Any server that speaks PulseAudio's protocol, PipeWire's bridge too.
    SoundProbe(const std::string& pulseAddress, std::chrono::milliseconds latency);
    ~SoundProbe();
    SoundProbe(const SoundProbe&) = delete;
    SoundProbe& operator=(const SoundProbe&) = delete;

    // From now on, the first sample louder than silence counts as heard.
    void arm();
    // When the first loud sample after arm() arrived, waiting until deadline.
    std::optional<Clock::time_point> waitForSound(Clock::time_point deadline);
    // Waits until nothing loud has arrived for `quiet`; false at the deadline.
    bool waitForQuiet(std::chrono::milliseconds quiet, Clock::time_point deadline);
    // Whether something loud arrived within the last `recent`.
    bool soundingWithin(std::chrono::milliseconds recent);

private:
    void shutDown();
    void readSamples();
    void take(const char* bytes, std::size_t count, Clock::time_point arrived);

    audiotest::TempDir dir_{"svirac-bench-probe"};
    int fifo_ = -1;
    std::unique_ptr<audiotest::ChildProcess> parec_;
    std::thread reader_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool flowing_ = false;
    bool armed_ = false;
    std::optional<Clock::time_point> heard_;
    Clock::time_point lastLoud_{};
    int carry_ = -1; // the first byte of a sample split across two reads
};

} // namespace bench
