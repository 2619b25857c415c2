#include "mci/src/audio_output.h"

#include "mci/src/debug.h"
#include "mci/src/output_route.h"
#include "mci/src/worker.h"

#include <array>
#include <glob.h>
#include <memory>

namespace mci::detail {

using gsthandles::BufferPoolPtr;
using gsthandles::CapsPtr;
using gsthandles::ElementPtr;
using gsthandles::ObjectUnref;
using gsthandles::PadPtr;
using gsthandles::QueryPtr;
using gsthandles::StructurePtr;

namespace {

// Who plays, as volume mixers show it; the id is the desktop entry's, by
// which a desktop ties the stream to the running program.
constexpr const char* applicationName = "Svirac";
constexpr const char* applicationIcon = "svirac";
constexpr const char* applicationId = "org.svirac.Svirac";

// An output and how its sound server spells who plays.
struct OutputKind {
    const char* factory;
    const char* iconKey;
    const char* musicRole;
    bool needsSoundCard;
    bool startsItsPoolLate;
};

// Tried in this order. PulseAudio first: PipeWire's bridge serves it too, so
// it is what most desktops answer. PipeWire itself where it runs without the
// bridge (its sink has no rank, so GStreamer never picks it by itself). The
// sound card directly last, and only where there is one: without a card,
// ALSA's default device leads to one of the servers above once more. Never a
// fake or an OpenAL sink: "no sound output" is the truth, where those would
// pretend to play or print their own errors.
constexpr std::array<OutputKind, 3> outputKinds{{
    {"pulsesink", "application.icon_name", "music", false, false},
    {"pipewiresink", "application.icon-name", "Music", false, true},
    {"alsasink", nullptr, nullptr, true, false},
}};

// A sound card's playback device, as the kernel names its nodes.
bool hasPlaybackDevice() {
    glob_t found{};
    const bool any = glob("/dev/snd/pcmC*D*p", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

void tellWhoPlays(GstElement* output, const OutputKind& kind, const std::string& mediaName) {
    if (kind.iconKey == nullptr) {
        return;
    }
    g_object_set(output, "client-name", applicationName, nullptr);
    const StructurePtr stream(gst_structure_new(
        "stream", "application.name", G_TYPE_STRING, applicationName, "application.id",
        G_TYPE_STRING, applicationId, kind.iconKey, G_TYPE_STRING, applicationIcon, "media.role",
        G_TYPE_STRING, kind.musicRole, "media.name", G_TYPE_STRING, mediaName.c_str(), nullptr));
    g_object_set(output, "stream-properties", stream.get(), nullptr);
    if (hasProperty(output, "client-properties")) {
        const StructurePtr client(gst_structure_new(
            "client", "application.name", G_TYPE_STRING, applicationName, "application.id",
            G_TYPE_STRING, applicationId, kind.iconKey, G_TYPE_STRING, applicationIcon, nullptr));
        g_object_set(output, "client-properties", client.get(), nullptr);
    }
}

GstEvent* titleEvent(const std::string& title) {
    return gst_event_new_tag(gst_tag_list_new(GST_TAG_TITLE, title.c_str(), nullptr));
}

void freeTitle(gpointer title) {
    const std::unique_ptr<std::string> owned(static_cast<std::string*>(title));
}

GstPadProbeReturn retitleTags(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer title) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = titleEvent(*static_cast<const std::string*>(title));
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn titleOnceStreaming(GstPad* pad, GstPadProbeInfo* /*info*/, gpointer title) {
    gst_pad_send_event(pad, titleEvent(*static_cast<const std::string*>(title)));
    return GST_PAD_PROBE_REMOVE;
}

// PulseAudio names a stream after the title in the sound's tags, or
// "Playback Stream", whatever its properties say, and it drops a title that
// comes before the stream exists. So every tag that reaches the output says
// the file's name, and the first sound, which comes once the stream exists,
// brings it once more.
void nameStreamAfterFile(GstElement* output, const std::string& mediaName) {
    const PadPtr input(gst_element_get_static_pad(output, "sink"));
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, retitleTags,
                      std::make_unique<std::string>(mediaName).release(), freeTitle);
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_BUFFER, titleOnceStreaming,
                      std::make_unique<std::string>(mediaName).release(), freeTitle);
}

// PipeWire's sink starts its buffer pool with the first sound it is to play,
// at the moment play begins, and starting it takes the pool's lock and then
// the lock of PipeWire's thread. That thread, just then telling the sink the
// format its stream starts with, holds its own lock and asks for the pool's:
// each waits for the other for good, nothing plays, and the next change of
// state never answers. Before the first format reaches the sink its stream is
// not yet connected, so PipeWire has nothing to tell it, and the pool started
// then is never started again while play begins.
GstPadProbeReturn startPoolBeforeTheStream(GstPad* input, GstPadProbeInfo* info,
                                           gpointer /*unused*/) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS || gst_pad_has_current_caps(input) != FALSE) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* format = nullptr;
    gst_event_parse_caps(event, &format);
    const QueryPtr proposal(gst_query_new_allocation(format, TRUE));
    if (gst_pad_query(input, proposal.get()) == FALSE ||
        gst_query_get_n_allocation_pools(proposal.get()) == 0) {
        return GST_PAD_PROBE_OK;
    }
    GstBufferPool* proposed = nullptr;
    guint size = 0;
    guint fewest = 0;
    guint most = 0;
    gst_query_parse_nth_allocation_pool(proposal.get(), 0, &proposed, &size, &fewest, &most);
    const BufferPoolPtr pool(proposed);
    if (!pool || gst_buffer_pool_is_active(pool.get()) != FALSE) {
        return GST_PAD_PROBE_OK;
    }
    GstStructure* settings = gst_buffer_pool_get_config(pool.get());
    gst_buffer_pool_config_set_params(settings, format, size, fewest, most);
    const bool started = gst_buffer_pool_set_config(pool.get(), settings) != FALSE &&
                         gst_buffer_pool_set_active(pool.get(), TRUE) != FALSE;
    GST_CAT_DEBUG(svirac_mci_debug, "output's buffer pool started before its stream: %s",
                  started ? "yes" : "no");
    return GST_PAD_PROBE_OK;
}

void startPoolEarly(GstElement* output) {
    const PadPtr input(gst_element_get_static_pad(output, "sink"));
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, startPoolBeforeTheStream,
                      nullptr, nullptr);
}

// The output connected to its server or card, or nothing when it is not
// installed, refuses, or does not answer by the deadline. One that answers
// late is put back to NULL on its own thread.
ElementPtr connectedOutput(const OutputKind& kind, const std::string& mediaName,
                           Deadline deadline) {
    const char* factory = kind.factory;
    GstElement* made = gst_element_factory_make(factory, "output");
    if (made == nullptr) {
        GST_CAT_DEBUG(svirac_mci_debug, "output %s: not installed", factory);
        return {};
    }
    ElementPtr output(GST_ELEMENT(gst_object_ref_sink(made)));
    tellWhoPlays(output.get(), kind, mediaName);
    std::shared_ptr<GstElement> held(GST_ELEMENT(gst_object_ref(output.get())), ObjectUnref{});
    const auto answer = answerWithin<GstStateChangeReturn>(
        deadline, [held = std::move(held)](Handover<GstStateChangeReturn>& handover) {
            const GstStateChangeReturn connected =
                gst_element_set_state(held.get(), GST_STATE_READY);
            if (!handover.give(connected)) {
                gst_element_set_state(held.get(), GST_STATE_NULL);
            }
        });
    if (!answer) {
        GST_CAT_INFO(svirac_mci_debug, "output %s: no answer in time", factory);
        return {};
    }
    if (*answer == GST_STATE_CHANGE_FAILURE) {
        GST_CAT_INFO(svirac_mci_debug, "output %s: refused", factory);
        gst_element_set_state(output.get(), GST_STATE_NULL);
        return {};
    }
    GST_CAT_INFO(svirac_mci_debug, "output %s: connected", factory);
    nameStreamAfterFile(output.get(), mediaName);
    if (kind.startsItsPoolLate) {
        startPoolEarly(output.get());
    }
    return output;
}

// Holds an element's state where it is for as long as it lives: a change of
// state waits for it.
class StateHeld {
public:
    explicit StateHeld(GstElement* element) : element_(element) { GST_STATE_LOCK(element_); }
    ~StateHeld() { GST_STATE_UNLOCK(element_); }
    StateHeld(const StateHeld&) = delete;
    StateHeld& operator=(const StateHeld&) = delete;

private:
    GstElement* element_;
};

} // namespace

ElementPtr makeAudioOutput(const std::string& shownName, Deadline deadline) {
    if (const OutputRoute route = outputRoute()) {
        return route();
    }
    for (const OutputKind& kind : outputKinds) {
        if (kind.needsSoundCard && !hasPlaybackDevice()) {
            continue;
        }
        if (ElementPtr output =
                connectedOutput(kind, shownName, std::min(deadline, serverAnswerDeadline()))) {
            return output;
        }
    }
    return {};
}

bool outputHoldsUpTheSound(GstElement* output, GstElement* firstConverter) {
    const PadPtr converterInput(gst_element_get_static_pad(firstConverter, "sink"));
    const PadPtr decoded(converterInput ? gst_pad_get_peer(converterInput.get()) : nullptr);
    const PadPtr taken(gst_element_get_static_pad(output, "sink"));
    return decoded && taken && gst_pad_has_current_caps(decoded.get()) != FALSE &&
           gst_pad_has_current_caps(taken.get()) == FALSE;
}

bool outputTakesNoFormat(GstElement* output) {
    std::shared_ptr<GstElement> held(GST_ELEMENT(gst_object_ref(output)), ObjectUnref{});
    std::shared_ptr<GstPad> input(gst_element_get_static_pad(output, "sink"), ObjectUnref{});
    if (!input) {
        return false;
    }
    const auto takesNone = answerWithin<bool>(
        serverAnswerDeadline(),
        [held = std::move(held), input = std::move(input)](Handover<bool>& handover) {
            // A query that comes late, after the device has let the output
            // go, would otherwise meet it on its way to NULL: pulsesink
            // frees the connection its instances share there while the
            // query may still be about to use it, and PulseAudio's client
            // aborts the program. Held, the change waits for the query.
            const StateHeld state(held.get());
            if (GST_STATE(held.get()) < GST_STATE_READY) {
                handover.give(false);
                return;
            }
            const CapsPtr formats(gst_pad_query_caps(input.get(), nullptr));
            handover.give(!formats || gst_caps_is_empty(formats.get()) != FALSE);
        });
    if (!takesNone) {
        // Told apart in the log from an output that answered with no format:
        // a worker kept from the output's state lock looks the same outside.
        GST_CAT_INFO(svirac_mci_debug, "the output gave no answer in time about its formats");
    }
    return takesNone.value_or(true);
}

} // namespace mci::detail
