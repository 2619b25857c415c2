/*
 * Attaches a probe to an element's sink pad and runs everything that arrives there through a check
 * made for that pad. guardParserInput matches the factory name and hands the pad a ParserInput,
 * which the probe uses until dropParserInput frees it. Buffers go to the check in arrival order,
 * since its verdict depends on what came before; a flush or a new stream resets it.
 */
#include "mci/src/parser_guard.h"

#include "mci/gst/handles.h"

#include <mutex>
#include <utility>

namespace mci::detail {
namespace {

using gsthandles::ElementPtr;
using gsthandles::PadPtr;

struct ParserInput {
    ParserInput(std::unique_ptr<ParserInputCheck> made, const char* reason)
        : check(std::move(made)), why(reason) {}

    // Held for the whole probe call, since a flush can come from another thread than the buffers.
    std::mutex mutex;
    std::unique_ptr<ParserInputCheck> check;
    // Kept as a pointer, not copied, so the text must outlive the probe.
    const char* why;
    bool told = false; // of the refusal, once
};

void dropParserInput(gpointer data) {
    const std::unique_ptr<ParserInput> input(static_cast<ParserInput*>(data));
}

bool safeToParse(ParserInputCheck& check, GstBuffer* buffer) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ) == FALSE) {
        return true;
    }
    const bool safe = check.take(std::span<const std::uint8_t>(map.data, map.size));
    gst_buffer_unmap(buffer, &map);
    return safe;
}

// Stops at the first refusal, and the caller then drops the whole list: if the second of three
// buffers is refused, the third is never checked and the first is dropped too.
bool safeToParse(ParserInputCheck& check, GstBufferList* buffers) {
    const guint count = gst_buffer_list_length(buffers);
    for (guint i = 0; i < count; ++i) {
        if (!safeToParse(check, gst_buffer_list_get(buffers, i))) {
            return false;
        }
    }
    return true;
}

GstPadProbeReturn checkParserInput(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& input = *static_cast<ParserInput*>(data);
    const std::scoped_lock lock(input.mutex);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_BOTH) != 0) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_STREAM_START) {
            input.check->restart();
            input.told = false;
        }
        return GST_PAD_PROBE_OK;
    }
    const bool safe = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0
                          ? safeToParse(*input.check, GST_PAD_PROBE_INFO_BUFFER_LIST(info))
                          : safeToParse(*input.check, GST_PAD_PROBE_INFO_BUFFER(info));
    if (safe) {
        return GST_PAD_PROBE_OK;
    }
    // exchange returns the old value: the first refusal finds false and goes on to post the error,
    // later ones find true and are only dropped.
    if (std::exchange(input.told, true)) {
        return GST_PAD_PROBE_DROP;
    }
    const ElementPtr parser(gst_pad_get_parent_element(pad));
    GST_ELEMENT_ERROR(parser.get(), STREAM, DECODE, (nullptr), ("%s", input.why));
    return GST_PAD_PROBE_DROP;
}

} // namespace

void guardParserInput(GstElement* element, std::string_view factory, ParserReading reading,
                      MakeParserInputCheck make, const char* why) {
    GstElementFactory* madeBy = gst_element_get_factory(element);
    if (madeBy == nullptr ||
        std::string_view(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(madeBy))) != factory) {
        return;
    }
    const PadPtr input(gst_element_get_static_pad(element, "sink"));
    if (input) {
        const GstPadProbeType scheduling = reading == ParserReading::pushed
                                               ? GST_PAD_PROBE_TYPE_PUSH
                                               : GST_PAD_PROBE_TYPE_SCHEDULING;
        // Flush events must be asked for by name, as the downstream mask leaves them out. The pad
        // owns the released ParserInput from here on.
        gst_pad_add_probe(input.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_EVENT_FLUSH | scheduling),
                          checkParserInput, std::make_unique<ParserInput>(make(), why).release(),
                          dropParserInput);
    }
}

} // namespace mci::detail
