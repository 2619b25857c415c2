#include "mci/src/decoder_delay.h"

#include "mci/gst/handles.h"

#include <atomic>
#include <gst/audio/audio.h>
#include <memory>
#include <string_view>

namespace mci::detail {
namespace {

using gsthandles::CapsPtr;
using gsthandles::PadPtr;

// libmpg123's and every MP3 synthesis filter bank's delay, in samples.
constexpr guint64 mp3DecoderDelay = 529;

constexpr std::string_view mp3Parser = "mpegaudioparse";

struct FirstFrame {
    // The next buffer is the first since the stream started or was flushed.
    // A flush is told on the thread that seeks, the buffers on the stream's.
    std::atomic<bool> awaited = true;
};

void forgetFirstFrame(gpointer data) {
    const std::unique_ptr<FirstFrame> owned(static_cast<FirstFrame*>(data));
}

bool isLayerThree(GstPad* pad) {
    const CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps || gst_caps_is_empty(caps.get()) != FALSE) {
        return false;
    }
    gint layer = 0;
    return gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "layer", &layer) != FALSE &&
           layer == 3;
}

GstPadProbeReturn clipTheDecodersDelay(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* first = static_cast<FirstFrame*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_BOTH) != 0) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP) {
            first->awaited = true;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A Xing or Info header comes first as a frame of no sound, which the
    // decoder only reads: the delay is in the first frame after it.
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DECODE_ONLY) ||
        !first->awaited.exchange(false)) {
        return GST_PAD_PROBE_OK;
    }
    // The parser clips what the file's LAME header says (the encoder's delay
    // and the decoder's), from its first frame on.
    if (GST_BUFFER_PTS(buffer) != 0 || gst_buffer_get_audio_clipping_meta(buffer) != nullptr ||
        !isLayerThree(pad)) {
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    gst_buffer_add_audio_clipping_meta(buffer, GST_FORMAT_DEFAULT, mp3DecoderDelay, 0);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void startWithTheFirstRealSample(GstElement* parser) {
    GstElementFactory* factory = parser != nullptr ? gst_element_get_factory(parser) : nullptr;
    if (factory == nullptr || std::string_view(GST_OBJECT_NAME(factory)) != mp3Parser) {
        return;
    }
    const PadPtr output(gst_element_get_static_pad(parser, "src"));
    gst_pad_add_probe(output.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      clipTheDecodersDelay, std::make_unique<FirstFrame>().release(),
                      forgetFirstFrame);
}

} // namespace mci::detail
