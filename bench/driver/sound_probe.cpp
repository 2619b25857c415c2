/*
 * Records a sound server's output through a parec child and reports when loud samples arrive.
 * parec writes raw samples into a FIFO; a reader thread timestamps each chunk and take() updates
 * the shared state under mutex_, then wakes whoever waits on changed_. Callers must arm() before
 * causing the sound and call waitForSound() afterwards, since a sound that arrives unarmed is not
 * recorded as heard.
 */
#include "bench/driver/sound_probe.h"

#include "tests/support/analysis.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

SoundProbe::SoundProbe(const audiotest::PulseServer& server, std::chrono::milliseconds latency)
    : SoundProbe(server.address(), latency) {}

SoundProbe::SoundProbe(const std::string& pulseAddress, std::chrono::milliseconds latency) {
    const auto fifo = dir_ / "monitor";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the monitor's pipe");
    }
    // Opened before parec, without waiting for a writer: parec's own open
    // then finds a reader and does not block its start.
    fifo_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0) {
        throw std::runtime_error("cannot open the monitor's pipe");
    }
    audiotest::ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", pulseAddress}, {"HOME", dir_.path().string()}};
    options.standardOutput = fifo;
    options.standardError = dir_ / "parec.log";
    parec_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{
            "parec",
            std::string("--device=") + audiotest::PulseServer::sinkName + ".monitor",
            "--format=s16le",
            "--rate=" + std::to_string(audiotest::PulseServer::sampleRate),
            "--channels=1",
            "--latency-msec=" + std::to_string(latency.count()),
        },
        options);
    fcntl(fifo_, F_SETFL, fcntl(fifo_, F_GETFL) & ~O_NONBLOCK);
    reader_ = std::thread([this] { readSamples(); });

    // The monitor delivers silence while nothing plays, so samples flowing
    // prove the probe listens.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return flowing_; })) {
        // shutDown takes this mutex and joins the reader, which needs it too, so holding it here
        // would deadlock. The call is explicit because the destructor does not run when this
        // constructor throws, and destroying a joinable thread would end the process.
        lock.unlock();
        shutDown();
        throw std::runtime_error("the monitor delivered nothing");
    }
}

SoundProbe::~SoundProbe() {
    shutDown();
}

// The order matters: the flag tells the reader to leave, ending parec stops its input, and the
// FIFO is closed only once the reader no longer uses it. Each step checks its own resource, so a
// second call does nothing more.
void SoundProbe::shutDown() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    if (parec_) {
        parec_->terminate();
        parec_.reset();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (fifo_ >= 0) {
        ::close(fifo_);
        fifo_ = -1;
    }
}

void SoundProbe::readSamples() {
    std::array<char, 16384> buffer{};
    for (;;) {
        {
            const std::scoped_lock lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        pollfd ready{fifo_, POLLIN, 0};
        // The 200 ms limit brings the loop back to the stopping_ check even when no samples come.
        if (poll(&ready, 1, 200) <= 0) {
            continue;
        }
        const ssize_t count = ::read(fifo_, buffer.data(), buffer.size());
        // Taken before take() waits for the mutex, so that contention does not delay the recorded
        // time.
        const Clock::time_point arrived = Clock::now();
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return;
        }
        if (count > 0) {
            take(buffer.data(), static_cast<std::size_t>(count), arrived);
        }
    }
}

void SoundProbe::take(const char* bytes, std::size_t count, Clock::time_point arrived) {
    const std::scoped_lock lock(mutex_);
    bool loud = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (carry_ < 0) {
            carry_ = byte;
            continue;
        }
        // Samples are little-endian: bytes 0x34 then 0x12 give 0x1234, or 4660. An odd byte at the
        // end of a chunk stays in carry_ and becomes the low byte of the next chunk's first
        // sample.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(carry_) |
                                                      static_cast<std::uint16_t>(byte << 8U));
        carry_ = -1;
        loud = loud || std::abs(sample) > audiotest::silenceThreshold;
    }
    flowing_ = true;
    // lastLoud_ follows loud chunks whether armed or not, which lets the quiet checks work without
    // arm(); heard_ keeps only the first one.
    if (loud) {
        lastLoud_ = arrived;
        if (armed_ && !heard_) {
            heard_ = arrived;
        }
    }
    changed_.notify_all();
}

void SoundProbe::arm() {
    const std::scoped_lock lock(mutex_);
    armed_ = true;
    heard_.reset();
}

std::optional<Clock::time_point> SoundProbe::waitForSound(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return heard_.has_value(); });
    armed_ = false;
    return heard_;
}

bool SoundProbe::waitForQuiet(std::chrono::milliseconds quiet, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested again as each chunk arrives, silent ones included, and a last time
    // at the deadline.
    return changed_.wait_until(lock, deadline, [&] { return Clock::now() - lastLoud_ >= quiet; });
}

bool SoundProbe::soundingWithin(std::chrono::milliseconds recent) {
    const std::scoped_lock lock(mutex_);
    return Clock::now() - lastLoud_ < recent;
}

} // namespace bench
