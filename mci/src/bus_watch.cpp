/*
 * Turns what a GStreamer pipeline reports into a few fields that other threads can read or wait
 * on: a failure code, a device state, counts of prerolls and decoded data, and what the sound
 * server asks for. Reports come in through a synchronous bus handler and through pad probes on the
 * output and the converter, on whichever thread posts the message or pushes the data. Each
 * callback owns a share of a Link, whose pointer back to the watch is cleared when the watch goes.
 * Callbacks lock the Link first and the watch's own mutex second, and new code must keep that
 * order. attach creates the Link, so it comes before dropEndsAfterFailure and watchDecoded, which
 * hand out shares of it.
 */
#include "mci/src/bus_watch.h"

#include "mci/gst/handles.h"
#include "mci/src/debug.h"

#include <string_view>
#include <utility>

namespace mci::detail {

using gsthandles::BusPtr;
using gsthandles::CapsPtr;
using gsthandles::ErrorPtr;
using gsthandles::PadPtr;
using gsthandles::TextPtr;

namespace {

// The test gst_is_missing_plugin_message makes. Calling that would link the
// plugins-base utilities, and through them the video, audio and tag
// libraries, into the program: five more libraries loaded and relocated at
// every start, long before anything plays.
bool isMissingPluginMessage(GstMessage* message) {
    const GstStructure* details = gst_message_get_structure(message);
    return details != nullptr && gst_structure_has_name(details, "missing-plugin") != FALSE;
}

// decodebin names the caps it found no decoder for. Sound or video caps mean
// a real format lacking its plugin; anything else (a PDF, a text) is simply
// not a sound file.
MCIERROR verdictOnMissingPlugin(GstMessage* message) {
    // gst_structure_get hands over a reference of its own to the caps, so every path after a
    // successful read must release it; the handle below does.
    const GstStructure* details = gst_message_get_structure(message);
    GstCaps* raw = nullptr;
    if (gst_structure_get(details, "detail", GST_TYPE_CAPS, &raw, nullptr) == FALSE ||
        raw == nullptr) {
        return missingDecoder;
    }
    const CapsPtr caps(raw);
    // Neither empty nor ANY caps have a first structure to read a name from, so they must be
    // sorted out before the lookup below.
    if (gst_caps_is_empty(caps.get()) != FALSE || gst_caps_is_any(caps.get()) != FALSE) {
        return missingDecoder;
    }
    // Just the first structure is judged: "audio/x-something" gives missingDecoder,
    // "application/pdf" gives unrecognizedType. The view points into the caps, which must outlive
    // it.
    const std::string_view type = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    return type.starts_with("audio/") || type.starts_with("video/") ? missingDecoder
                                                                    : unrecognizedType;
}

MCIERROR codeForStreamError(int code) {
    switch (code) {
    case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        return unrecognizedType;
    case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        return missingDecoder;
    default:
        return damagedFile;
    }
}

// A file that exists but cannot be opened for reading counts as access denied, the same as an
// explicit refusal; other resource errors, such as a failed read, count as damage.
MCIERROR codeForResourceError(int code) {
    switch (code) {
    case GST_RESOURCE_ERROR_NOT_FOUND:
        return fileNotFound;
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
    case GST_RESOURCE_ERROR_OPEN_READ:
        return accessDenied;
    default:
        return damagedFile;
    }
}

// Error codes are numbered anew in each domain, so the domain has to be compared before the code
// means anything. What fits no case is put down to the file.
MCIERROR codeForGError(const GError& error) {
    if (error.domain == GST_STREAM_ERROR) {
        return codeForStreamError(error.code);
    }
    if (error.domain == GST_RESOURCE_ERROR) {
        return codeForResourceError(error.code);
    }
    if (error.domain == GST_CORE_ERROR && error.code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return missingDecoder;
    }
    return damagedFile;
}

// A pad has current caps once a caps event has been accepted on it, so this tells whether the
// output ever got as far as a format.
bool formatReached(GstElement* output) {
    const PadPtr input(gst_element_get_static_pad(output, "sink"));
    return input && gst_pad_has_current_caps(input.get()) != FALSE;
}

} // namespace

// Taking the Link's mutex waits for a callback that is using the watch to finish; those that come
// later find a null pointer and leave the watch alone. The link is empty if attach was never
// called.
BusWatch::~BusWatch() {
    if (link_) {
        const std::scoped_lock lock(link_->mutex);
        link_->watch = nullptr;
    }
}

void BusWatch::attach(GstElement* pipeline, GstElement* output) {
    {
        // Set before the handler is installed, because the first message may arrive at once on
        // another thread and is compared with the output.
        const std::scoped_lock lock(mutex_);
        output_ = output;
    }
    link_ = std::make_shared<Link>();
    link_->watch = this;
    const BusPtr bus(gst_element_get_bus(pipeline));
    // The bus keeps a heap copy of the shared pointer and frees it through dropLink, so the Link
    // stays valid for the handler even after the watch has gone.
    gst_bus_set_sync_handler(bus.get(), &BusWatch::onMessage,
                             std::make_unique<std::shared_ptr<Link>>(link_).release(),
                             &BusWatch::dropLink);
    const PadPtr input(gst_element_get_static_pad(output, "sink"));
    if (input) {
        gst_pad_add_probe(input.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &BusWatch::onOutputData,
                          std::make_unique<std::shared_ptr<Link>>(link_).release(),
                          &BusWatch::dropLink);
    }
}

// Stops an end of stream at this element's input once a failure is recorded, so that the failed
// sound does not go on downstream as one that ended normally. Ends that come while there is no
// failure pass.
void BusWatch::dropEndsAfterFailure(GstElement* element) {
    const PadPtr input(gst_element_get_static_pad(element, "sink"));
    if (input) {
        gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &BusWatch::onEnd,
                          std::make_unique<std::shared_ptr<Link>>(link_).release(),
                          &BusWatch::dropLink);
    }
}

GstPadProbeReturn BusWatch::onEnd(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer link) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) {
        return GST_PAD_PROBE_OK;
    }
    Link& shared = **static_cast<std::shared_ptr<Link>*>(link);
    const std::scoped_lock lock(shared.mutex);
    if (shared.watch == nullptr) {
        // With no watch left to ask, the end is held back as it is after a failure.
        return GST_PAD_PROBE_DROP;
    }
    const std::scoped_lock watching(shared.watch->mutex_);
    return shared.watch->failure_ == ok ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void BusWatch::watchDecoded(GstElement* converter, int highestRate) {
    {
        const std::scoped_lock lock(mutex_);
        // The limit must stand before the probe is added, since a format may pass as soon as it
        // is.
        highestRate_ = highestRate;
    }
    const PadPtr input(gst_element_get_static_pad(converter, "sink"));
    if (input) {
        gst_pad_add_probe(input.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &BusWatch::onDecoded,
                          std::make_unique<std::shared_ptr<Link>>(link_).release(),
                          &BusWatch::dropLink);
    }
}

// A format comes before the first sound, and the output may hold up both.
GstPadProbeReturn BusWatch::onDecoded(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer link) {
    // Downstream events other than a format are let through here without taking a lock or being
    // counted as decoded data.
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0 &&
        GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    Link& shared = **static_cast<std::shared_ptr<Link>*>(link);
    const std::scoped_lock lock(shared.mutex);
    if (shared.watch == nullptr) {
        return GST_PAD_PROBE_REMOVE;
    }
    return shared.watch->takeDecoded(info) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// Counts the format or sound and answers whether it may pass. Sound, and a format without an
// integer rate, leave the rate at 0 and so pass under any limit that is not negative. With a limit
// of 192000, a format of 44100 passes, while one of 400000 records noSound, wakes the waiters and
// is dropped.
bool BusWatch::takeDecoded(GstPadProbeInfo* info) {
    gint rate = 0;
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(GST_PAD_PROBE_INFO_EVENT(info), &caps);
        if (caps != nullptr && gst_caps_get_size(caps) > 0) {
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
        }
    }
    {
        const std::scoped_lock lock(mutex_);
        ++decoded_;
        if (rate <= highestRate_) {
            return true;
        }
        // The first failure stays, since errors that follow it are often just its consequences.
        if (failure_ == ok) {
            failure_ = noSound;
        }
    }
    GST_CAT_INFO(svirac_mci_debug, "declared sample rate %d Hz", rate);
    changed_.notify_all();
    return false;
}

GstPadProbeReturn BusWatch::onOutputData(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer link) {
    Link& shared = **static_cast<std::shared_ptr<Link>*>(link);
    const std::scoped_lock lock(shared.mutex);
    if (shared.watch == nullptr || !shared.watch->takeOutputData(info)) {
        return GST_PAD_PROBE_REMOVE;
    }
    return GST_PAD_PROBE_OK;
}

// Returning false takes the probe off, so the first sound ends the watching and spares later
// buffers the locks. An end is therefore noted only if it comes while no sound has yet arrived,
// which endedBeforeSound relies on.
bool BusWatch::takeOutputData(GstPadProbeInfo* info) {
    const std::scoped_lock lock(mutex_);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) == 0) {
        soundReachedOutput_ = true;
        return false;
    }
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        endReachedOutput_ = true;
    }
    return true;
}

// The temporary owner deletes the callback's copy of the shared pointer as it leaves scope; the
// Link itself goes with its last share.
void BusWatch::dropLink(gpointer link) {
    const std::unique_ptr<std::shared_ptr<Link>> owned(static_cast<std::shared_ptr<Link>*>(link));
}

GstBusSyncReply BusWatch::onMessage(GstBus* /*bus*/, GstMessage* message, gpointer link) {
    Link& shared = **static_cast<std::shared_ptr<Link>*>(link);
    std::function<void()> changedByItself;
    {
        const std::scoped_lock lock(shared.mutex);
        if (shared.watch != nullptr) {
            changedByItself = shared.watch->take(message);
        }
    }
    // Nobody pops this bus, so keeping messages would only pile them up. A
    // dropped message is the handler's to release, and it holds its source.
    gst_message_unref(message);
    // Called with both locks released, so the handler may use methods of the watch that lock. It
    // runs on the thread that posted the message, which may be a streaming thread.
    if (changedByItself) {
        changedByItself();
    }
    return GST_BUS_DROP;
}

// Records one message and returns the handler to call, or an empty function. Cases that break out
// of the switch wake the waiters; those that return directly change nothing waitForPrerollAfter
// looks at.
std::function<void()> BusWatch::take(GstMessage* message) {
    const std::scoped_lock lock(mutex_);
    // Read before the switch overwrites the state: an end or error counts as a stop by itself only
    // if the device was playing or held until then.
    const bool sounding = state_ == DeviceState::playing || state_ == DeviceState::held;
    bool changed = false;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        ++prerolls_;
        break;
    case GST_MESSAGE_EOS:
        state_ = DeviceState::ended;
        changed = sounding;
        break;
    case GST_MESSAGE_ERROR:
        if (failure_ == ok) {
            failure_ = codeForError(message);
            changed = sounding;
        }
        break;
    case GST_MESSAGE_ELEMENT:
        // Kept as a verdict rather than a failure, since the pipeline may still play its other
        // streams. codeForError uses it if an error follows.
        if (isMissingPluginMessage(message) && missingPlugin_ == ok) {
            missingPlugin_ = verdictOnMissingPlugin(message);
            GST_CAT_INFO_OBJECT(svirac_mci_debug, GST_MESSAGE_SRC(message),
                                "no plugin for what it found: %s", textOf(missingPlugin_).c_str());
        }
        break;
    case GST_MESSAGE_REQUEST_STATE:
        // The sound server's request for its stream (pulsesink's cork and
        // uncork requests); anything else in the pipeline asks nothing.
        if (fromOutput(message)) {
            GstState wanted = GST_STATE_VOID_PENDING;
            gst_message_parse_request_state(message, &wanted);
            // Any wanted state but PLAYING, in practice PAUSED, means hold. The handler is called
            // without setting stoppedByItself_, because the sound has not stopped for good.
            serverWantsHeld_ = wanted != GST_STATE_PLAYING;
            GST_CAT_INFO(svirac_mci_debug, "the sound server asks to %s the sound",
                         serverWantsHeld_ ? "hold" : "go on with");
            return changedByItself_;
        }
        return {};
    case GST_MESSAGE_STATE_CHANGED:
        // A stream the output makes anew has had no request yet.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(output_)) {
            GstState now = GST_STATE_VOID_PENDING;
            gst_message_parse_state_changed(message, nullptr, &now, nullptr);
            if (now <= GST_STATE_READY) {
                serverWantsHeld_ = false;
            }
        }
        return {};
    default:
        return {};
    }
    changed_.notify_all();
    if (!changed) {
        return {};
    }
    // Stays set until takeStoppedByItself collects it, even if no handler is installed.
    stoppedByItself_ = true;
    return changedByItself_;
}

// The ancestor test also holds for the output itself, so this covers the output and whatever is
// inside it.
bool BusWatch::fromOutput(GstMessage* message) const {
    return output_ != nullptr &&
           gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(output_)) != FALSE;
}

// Must be called with mutex_ held, as take does, since it reads output_ and missingPlugin_. The
// source decides first: an error from the output is not blamed on a plugin missed earlier.
// Elsewhere a missed plugin outranks the error's own code, which is often just a general stream
// error.
MCIERROR BusWatch::codeForError(GstMessage* message) const {
    GError* raw = nullptr;
    gchar* rawDetails = nullptr;
    gst_message_parse_error(message, &raw, &rawDetails);
    const ErrorPtr error(raw);
    const TextPtr details(rawDetails);
    MCIERROR code = damagedFile;
    if (fromOutput(message)) {
        // A stream error from an output that never got a format says that nothing playable
        // arrived, so the file is blamed. With a format set, or with a resource error such as a
        // device that will not open, it is the output's.
        const bool streamEndedFormatless =
            error && error->domain == GST_STREAM_ERROR && !formatReached(output_);
        code = streamEndedFormatless ? damagedFile : noAudioOutput;
    } else if (missingPlugin_ != ok) {
        code = missingPlugin_;
    } else if (error) {
        code = codeForGError(*error);
    }
    GST_CAT_INFO_OBJECT(svirac_mci_debug, GST_MESSAGE_SRC(message), "error \"%s\" (%s): %s",
                        error ? error->message : "", details ? details.get() : "",
                        textOf(code).c_str());
    return code;
}

PrerollCount BusWatch::prerolls() const {
    const std::scoped_lock lock(mutex_);
    return prerolls_;
}

// Both counts are read under one lock, so they belong to the same moment.
Progress BusWatch::progress() const {
    const std::scoped_lock lock(mutex_);
    return {prerolls_, decoded_};
}

// The mark must be read with prerolls() before the change that is to preroll starts; otherwise a
// quick preroll is already in the mark and the wait runs to its deadline. With a mark of 2, a
// count of 3 gives ok, at once if it is already there. A failure wins over a preroll, and neither
// by the deadline gives openTimedOut.
MCIERROR BusWatch::waitForPrerollAfter(PrerollCount mark,
                                       std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const auto settled = [this, mark] { return prerolls_ > mark || failure_ != ok; };
    changed_.wait_until(lock, deadline, settled);
    if (failure_ != ok) {
        return failure_;
    }
    return prerolls_ > mark ? ok : openTimedOut;
}

bool BusWatch::endedBeforeSound() const {
    const std::scoped_lock lock(mutex_);
    return endReachedOutput_ && !soundReachedOutput_;
}

MCIERROR BusWatch::failure() const {
    const std::scoped_lock lock(mutex_);
    return failure_;
}

bool BusWatch::missedAPlugin() const {
    const std::scoped_lock lock(mutex_);
    return missingPlugin_ != ok;
}

// Replaces whatever failure stands, unlike messages and formats, which keep the first one.
void BusWatch::fail(MCIERROR code) {
    {
        const std::scoped_lock lock(mutex_);
        failure_ = code;
    }
    changed_.notify_all();
}

DeviceState BusWatch::state() const {
    const std::scoped_lock lock(mutex_);
    return state_;
}

void BusWatch::setState(DeviceState state) {
    const std::scoped_lock lock(mutex_);
    state_ = state;
}

// Test and change share one lock, so an end reported in between is not overwritten: going from
// playing to held does nothing once the state is ended.
void BusWatch::changeState(DeviceState from, DeviceState to) {
    const std::scoped_lock lock(mutex_);
    if (state_ == from) {
        state_ = to;
    }
}

// Messages taken from now on use the new handler; a copy of the old one already handed to
// onMessage may still run.
void BusWatch::whenChangedByItself(std::function<void()> handler) {
    const std::scoped_lock lock(mutex_);
    changedByItself_ = std::move(handler);
}

// Reads and clears in one step, so one stop is reported to one caller.
bool BusWatch::takeStoppedByItself() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(stoppedByItself_, false);
}

bool BusWatch::serverWantsHeld() const {
    const std::scoped_lock lock(mutex_);
    return serverWantsHeld_;
}

} // namespace mci::detail
