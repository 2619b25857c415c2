#include "bench/driver/song.h"

#include "tests/support/analysis.h"
#include "tests/support/processes.h"
#include "tests/support/sound_files.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr int songRate = 44100;
constexpr int samplesPerBuffer = 1024;

} // namespace

void writeSong(const std::filesystem::path& file, double seconds) {
    const std::string description =
        "audiotestsrc wave=pink-noise volume=0.5 samplesperbuffer=" +
        std::to_string(samplesPerBuffer) + " num-buffers=" +
        std::to_string(static_cast<int>(std::ceil(seconds * songRate / samplesPerBuffer))) +
        " ! audio/x-raw,rate=" + std::to_string(songRate) +
        ",channels=2 ! lamemp3enc target=bitrate bitrate=320 cbr=true ! xingmux ! "
        "filesink name=sink";
    audiotest::writeWithPipeline(description, file);
}

// As mpg123 decodes it: from its first sample on, without the decoder's own
// delay, which both mpg123 and the player leave out. What remains is the
// encoder's delay, which the file does not declare.
double leadingSilenceSeconds(const std::filesystem::path& file) {
    const audiotest::ProgramResult decoded =
        audiotest::runProgram({"mpg123", "-q", "-s", "--stereo", file.string()});
    if (decoded.exitCode != 0) {
        throw std::runtime_error("mpg123 could not decode the song: " + decoded.errors);
    }
    std::vector<std::int16_t> stereo(decoded.output.size() / sizeof(std::int16_t));
    std::memcpy(stereo.data(), decoded.output.data(), stereo.size() * sizeof(std::int16_t));
    // Mixed to one channel, as the sink's monitor is heard.
    std::vector<std::int16_t> mono(stereo.size() / 2);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = static_cast<std::int16_t>((stereo[2 * frame] + stereo[2 * frame + 1]) / 2);
    }
    const std::size_t loud = audiotest::soundStart(mono);
    if (loud == mono.size()) {
        throw std::runtime_error("the song is silent");
    }
    return static_cast<double>(loud) / songRate;
}

} // namespace bench
