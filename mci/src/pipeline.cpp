// Every pipeline is parsed from a constant description. What a description
// cannot say is added once it is parsed, and to every element that joins
// later: those content detection plugs in as it goes.
#include "mci/src/pipeline.h"

#include "mci/src/aiff_guard.h"
#include "mci/src/file_source.h"
#include "mci/src/formats.h"
#include "mci/src/wavpack_guard.h"

#include <algorithm>
#include <array>
#include <gst/base/gstbaseparse.h>
#include <gst/base/gstbasesink.h>
#include <memory>
#include <string>

namespace mci::detail {

using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::IteratorPtr;
using gsthandles::PadPtr;
using gsthandles::PipelinePtr;

namespace {

constexpr const char* sourceName = "source";

// Audio sinks default to 10 ms segments in a 200 ms buffer, which wakes the
// player a hundred times a second while it plays. 100 ms segments sound the
// same and cost a third less CPU. The buffer stays short: a longer one
// makes the sound server wait longer before the first sound.
constexpr gint64 outputBufferMicroseconds = 500000;
constexpr gint64 outputSegmentMicroseconds = 100000;

// Called for every element that joins the pipeline, including a sink inside
// a bin that a test routes the sound into.
void lengthenOutputSegments(GstBin* /*pipeline*/, GstBin* /*bin*/, GstElement* element,
                            gpointer /*unused*/) {
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (GST_IS_BASE_SINK(element) && g_object_class_find_property(type, "buffer-time") != nullptr &&
        g_object_class_find_property(type, "latency-time") != nullptr) {
        g_object_set(element, "buffer-time", outputBufferMicroseconds, "latency-time",
                     outputSegmentMicroseconds, nullptr);
    }
}

// asfdemux, handed the end of the stream before it has found a stream to
// play (content detection pushes it the file), says the file holds no data
// and loses the event it was handed: a leak for every such file. The engine
// says it in its place and lets the event go.
GstPadProbeReturn endBeforeAnyAsfStream(GstPad* pad, GstPadProbeInfo* info, gpointer /*unused*/) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) {
        return GST_PAD_PROBE_OK;
    }
    const ElementPtr demuxer(gst_pad_get_parent_element(pad));
    GST_OBJECT_LOCK(demuxer.get());
    const bool streaming = demuxer->numsrcpads > 0;
    GST_OBJECT_UNLOCK(demuxer.get());
    if (streaming) {
        return GST_PAD_PROBE_OK;
    }
    GST_ELEMENT_ERROR(demuxer.get(), STREAM, DEMUX, (nullptr),
                      ("the file ended before any stream of it could be played"));
    return GST_PAD_PROBE_DROP;
}

void guardAsfDemuxer(GstBin* /*pipeline*/, GstBin* /*bin*/, GstElement* element,
                     gpointer /*unused*/) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == nullptr ||
        std::string_view(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))) != "asfdemux") {
        return;
    }
    const PadPtr input(gst_element_get_static_pad(element, "sink"));
    if (input) {
        gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, endBeforeAnyAsfStream,
                          nullptr, nullptr);
    }
}

// Content detection follows only what can lead to sound. A picture or a text
// is no sound format, and the plugins that read them are not tried: libav's
// GIF demuxer loops for ever on a broken picture, and the pipeline could
// then never be released. Nor are the plugins that fuzzing found to crash the
// program or to run for ever on a broken file of their kind: gmedec (Game
// Music Emu) crashed on a damaged VGM file, siddec (the C64's SID) ran a
// damaged tune's program, which never ended, and libav's demuxer of Creative
// Voice files looped for ever on one cut short after its signature.
// decodebin's answers: try the factory, or skip it.
constexpr gint tryFactory = 0;
constexpr gint skipFactory = 2;
constexpr std::array<std::string_view, 3> unsafeFactories{"gmedec", "siddec", "avdemux_voc"};

gint onlyTowardsSound(GstElement* /*decodebin*/, GstPad* /*pad*/, GstCaps* caps,
                      GstElementFactory* factory, gpointer /*unused*/) {
    const std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    if (std::ranges::find(unsafeFactories, name) != unsafeFactories.end()) {
        return skipFactory;
    }
    if (gst_caps_is_empty(caps) != FALSE || gst_caps_is_any(caps) != FALSE) {
        return tryFactory;
    }
    const std::string_view type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return type.starts_with("image/") || type.starts_with("text/") ||
                   type.starts_with("subpicture/") || type.starts_with("subtitle/")
               ? skipFactory
               : tryFactory;
}

void detectOnlySound(GstElement* pipeline) {
    const IteratorPtr elements(gst_bin_iterate_elements(GST_BIN(pipeline)));
    gst_iterator_foreach(
        elements.get(),
        [](const GValue* item, gpointer /*unused*/) {
            auto* element = GST_ELEMENT(g_value_get_object(item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory != nullptr && std::string_view(gst_plugin_feature_get_name(
                                          GST_PLUGIN_FEATURE(factory))) == "decodebin") {
                g_signal_connect(element, "autoplug-select", G_CALLBACK(onlyTowardsSound), nullptr);
            }
        },
        nullptr);
}

// A parsed description links a demuxer's pad to the next element once, when
// the pad first appears. Taken back to READY and started again, as a resume
// after a stop does, a demuxer makes new pads, which would then lead nowhere:
// each is linked where the first one went.
struct DynamicLink {
    GstPad* firstPeer = nullptr; // a reference of its own, once known
};

void dropDynamicLink(gpointer data, GClosure* /*closure*/) {
    const std::unique_ptr<DynamicLink> link(static_cast<DynamicLink*>(data));
    if (link->firstPeer != nullptr) {
        gst_object_unref(link->firstPeer);
    }
}

// Runs after the description's own handler, which links the first pad.
void linkLikeTheFirst(GstElement* /*element*/, GstPad* pad, gpointer data) {
    auto& link = *static_cast<DynamicLink*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    if (const PadPtr peer(gst_pad_get_peer(pad)); peer) {
        if (link.firstPeer == nullptr) {
            link.firstPeer = GST_PAD(gst_object_ref(peer.get()));
        }
        return;
    }
    if (link.firstPeer != nullptr && gst_pad_is_linked(link.firstPeer) == FALSE) {
        gst_pad_link(pad, link.firstPeer);
    }
}

bool makesPadsAsItGoes(GstElement* element) {
    const GList* templates =
        gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element));
    for (const GList* item = templates; item != nullptr; item = item->next) {
        const auto* pattern = static_cast<const GstPadTemplate*>(item->data);
        if (GST_PAD_TEMPLATE_DIRECTION(pattern) == GST_PAD_SRC &&
            GST_PAD_TEMPLATE_PRESENCE(pattern) == GST_PAD_SOMETIMES) {
            return true;
        }
    }
    return false;
}

void keepDynamicLinks(GstElement* pipeline) {
    const IteratorPtr elements(gst_bin_iterate_elements(GST_BIN(pipeline)));
    gst_iterator_foreach(
        elements.get(),
        [](const GValue* item, gpointer /*unused*/) {
            auto* element = GST_ELEMENT(g_value_get_object(item));
            if (makesPadsAsItGoes(element)) {
                g_signal_connect_data(element, "pad-added", G_CALLBACK(linkLikeTheFirst),
                                      std::make_unique<DynamicLink>().release(), dropDynamicLink,
                                      G_CONNECT_AFTER);
            }
        },
        nullptr);
}

gint isParser(gconstpointer item, gconstpointer /*unused*/) {
    const auto* value = static_cast<const GValue*>(item);
    return GST_IS_BASE_PARSE(g_value_get_object(value)) ? 0 : 1;
}

} // namespace

ElementPtr childNamed(GstElement* bin, const char* name) {
    return ElementPtr(gst_bin_get_by_name(GST_BIN(bin), name));
}

ElementPtr findParser(GstElement* pipeline) {
    const IteratorPtr iterator(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue found = G_VALUE_INIT;
    ElementPtr parser;
    if (gst_iterator_find_custom(iterator.get(), isParser, &found, nullptr) != FALSE) {
        parser.reset(GST_ELEMENT(g_value_dup_object(&found)));
        g_value_unset(&found);
    }
    return parser;
}

// The file goes in as a descriptor the source reads, never as a name in the
// description, so no byte of its name is ever interpreted.
BuiltPipeline buildPipeline(std::string_view chain, const OpenedFile& file, GstElement* output) {
    std::string description = std::string(fileSourceFactory) + " name=source ! ";
    description.append(chain).append(" ! audioconvert name=converter ! audioresample name=tail");
    GError* parseError = nullptr;
    GstElement* parsed = gst_parse_launch_full(description.c_str(), nullptr,
                                               GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
    const ErrorPtr error(parseError);
    if (parsed == nullptr) {
        return {};
    }
    PipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
    keepDynamicLinks(pipeline.get());
    detectOnlySound(pipeline.get());
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(lengthenOutputSegments),
                     nullptr);
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(guardAsfDemuxer), nullptr);
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(guardWavpackParser), nullptr);
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(guardAiffParser), nullptr);
    const ElementPtr source = childNamed(pipeline.get(), sourceName);
    setFileWindow(source.get(), file.window(readsId3Tags(chain)));

    // The bin takes a reference of its own.
    gst_bin_add(GST_BIN(pipeline.get()), output);
    const ElementPtr tail = childNamed(pipeline.get(), tailName);
    // Linking would otherwise ask a connected output which formats it takes,
    // and it would ask its sound server, here and without a bound. Any audio
    // output takes what the resampler gives; the streaming thread settles
    // the format, within the open's bound.
    if (gst_element_link_pads_full(tail.get(), "src", output, "sink", GST_PAD_LINK_CHECK_NOTHING) ==
        FALSE) {
        return {};
    }
    return {std::move(pipeline), output};
}

} // namespace mci::detail
