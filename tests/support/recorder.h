// What a sound server's capture sink takes in, recorded while a test plays,
// and what the test asks of it: which tone was heard, whether it fell silent.
#pragma once

#include "tests/support/processes.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace audiotest {

// Records a server's capture sink: 16-bit mono at PulseServer::sampleRate.
class Recorder {
public:
    explicit Recorder(const PulseServer& server); // returns once samples flow
    explicit Recorder(const SoundServer& server);
    explicit Recorder(const CaptureSource& source);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<std::int16_t> samples() const; // captured so far
    std::vector<std::int16_t> stop();
    // Waits (as waitUntil does) for the capture from sample `from` on to
    // hold that tone, within 3 %, in one of its stretches of sound: a server
    // that was stopped plays what it still held of an earlier sound first.
    bool hears(double frequency, std::size_t from) const;
    // What the capture holds from sample `from` on, for a failure's message:
    // each stretch of sound with its tone, or that there was none.
    std::string heardFrom(std::size_t from) const;
    // Waits (as waitUntil does) for a second more to be captured, all of it
    // silence once the sound server's buffers have had half a second to drain.
    bool fallsSilent() const;

private:
    TempDir dir_{"svirac-recorder"};
    std::filesystem::path file_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace audiotest
