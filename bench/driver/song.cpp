#include "bench/driver/song.h"

#include "mci/gst/handles.h"
#include "tests/support/audio_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gst/gst.h>
#include <memory>
#include <stdexcept>
#include <string>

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

struct SilenceCount {
    std::uint64_t samples = 0;
    bool heard = false;
};

void countSilence(GstElement* /*sink*/, GstBuffer* buffer, GstPad* /*pad*/, gpointer data) {
    auto* count = static_cast<SilenceCount*>(data);
    GstMapInfo map{};
    if (count->heard || gst_buffer_map(buffer, &map, GST_MAP_READ) == FALSE) {
        return;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
    const std::size_t total = map.size / sizeof(std::int16_t);
    for (std::size_t i = 0; i < total && !count->heard; ++i) {
        if (std::abs(samples[i]) > audiotest::silenceThreshold) {
            count->heard = true;
        } else {
            ++count->samples;
        }
    }
    gst_buffer_unmap(buffer, &map);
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

double leadingSilenceSeconds(const std::filesystem::path& file) {
    const PipelinePtr pipeline =
        pipelineOn("filesrc name=file ! mpegaudioparse ! mpg123audiodec ! audioconvert ! "
                   "audio/x-raw,format=S16LE,channels=1 ! fakesink name=sink signal-handoffs=true",
                   "location", file);
    SilenceCount count;
    const ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_signal_connect(sink.get(), "handoff", G_CALLBACK(countSilence), &count);
    runToEnd(pipeline.get());
    return static_cast<double>(count.samples) / songRate;
}

} // namespace bench
