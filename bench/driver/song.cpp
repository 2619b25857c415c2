#include "bench/driver/song.h"

#include "mci/gst/handles.h"
#include "tests/support/analysis.h"
#include "tests/support/processes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gst/gst.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

using gsthandles::BusPtr;
using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::MessagePtr;
using gsthandles::PipelinePtr;

constexpr int songRate = 44100;
constexpr int samplesPerBuffer = 1024;

// Builds a fixed description whose element "file" gets the path as a
// property, so that no byte of the path is ever parsed.
PipelinePtr pipelineOn(const char* description, const char* fileProperty,
                       const std::filesystem::path& file) {
    gst_init(nullptr, nullptr);
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_launch(description, &raw);
    const ErrorPtr error(raw);
    if (parsed == nullptr || error) {
        if (parsed != nullptr) {
            gst_object_unref(parsed);
        }
        throw std::runtime_error(std::string("cannot build ") + description);
    }
    PipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
    const ElementPtr element(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
    g_object_set(element.get(), fileProperty, file.c_str(), nullptr);
    return pipeline;
}

void runToEnd(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const BusPtr bus(gst_element_get_bus(pipeline));
    const MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) {
        throw std::runtime_error("GStreamer did not finish the song");
    }
}

} // namespace

void writeSong(const std::filesystem::path& file, double seconds) {
    const std::string description =
        "audiotestsrc wave=pink-noise volume=0.5 samplesperbuffer=" +
        std::to_string(samplesPerBuffer) + " num-buffers=" +
        std::to_string(static_cast<int>(std::ceil(seconds * songRate / samplesPerBuffer))) +
        " ! audio/x-raw,rate=" + std::to_string(songRate) +
        ",channels=2 ! lamemp3enc target=bitrate bitrate=320 cbr=true ! xingmux ! "
        "filesink name=file";
    const PipelinePtr pipeline = pipelineOn(description.c_str(), "location", file);
    runToEnd(pipeline.get());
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
