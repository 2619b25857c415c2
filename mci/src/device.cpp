#include "mci/src/device.h"

#include "mci/src/audio_output.h"
#include "mci/src/bounded_wait.h"
#include "mci/src/debug.h"
#include "mci/src/file_source.h"
#include "mci/src/formats.h"
#include "mci/src/plugin_registry.h"

#include <algorithm>
#include <gst/base/gstbaseparse.h>
#include <gst/base/gstbasesink.h>
#include <iterator>
#include <mutex>
#include <optional>

namespace mci::detail {

using gsthandles::CapsPtr;
using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::IteratorPtr;
using gsthandles::PadPtr;

namespace {

// How often a wait for the sound looks whether the output is what holds it.
constexpr std::chrono::milliseconds outputCheckInterval{100};
constexpr const char* sourceName = "source";
constexpr const char* converterName = "converter";
constexpr const char* tailName = "tail";

ElementPtr childNamed(GstElement* bin, const char* name) {
    return ElementPtr(gst_bin_get_by_name(GST_BIN(bin), name));
}

struct BuiltPipeline {
    PipelinePtr pipeline;
    GstElement* output = nullptr; // owned by pipeline
};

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
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(lengthenOutputSegments),
                     nullptr);
    const ElementPtr source = childNamed(pipeline.get(), sourceName);
    setFileWindow(source.get(), file.window());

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

gint compareParser(gconstpointer item, gconstpointer /*unused*/) {
    const auto* value = static_cast<const GValue*>(item);
    return GST_IS_BASE_PARSE(g_value_get_object(value)) ? 0 : 1;
}

ElementPtr findParser(GstElement* pipeline) {
    const IteratorPtr iterator(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue found = G_VALUE_INIT;
    ElementPtr parser;
    if (gst_iterator_find_custom(iterator.get(), compareParser, &found, nullptr) != FALSE) {
        parser.reset(GST_ELEMENT(g_value_dup_object(&found)));
        g_value_unset(&found);
    }
    return parser;
}

// A parser of a stream without a length header (a CBR MP3 without an Info
// frame, an ADTS file) guesses the length only after a second and a half of
// frames. It can convert the stream's size with the bitrate of the frames it
// has seen at once, which is what its guess will say anyway.
std::optional<gint64> estimatedDuration(GstElement* pipeline) {
    const ElementPtr parser = findParser(pipeline);
    if (!parser) {
        return std::nullopt;
    }
    const PadPtr input(gst_element_get_static_pad(parser.get(), "sink"));
    gint64 bytes = 0;
    gint64 nanoseconds = 0;
    if (!input || gst_pad_peer_query_duration(input.get(), GST_FORMAT_BYTES, &bytes) == FALSE ||
        gst_element_query_convert(parser.get(), GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME,
                                  &nanoseconds) == FALSE) {
        return std::nullopt;
    }
    return nanoseconds;
}

} // namespace

void Device::initialize(const std::string& firstPath, Head firstHead) {
    static std::once_flag once;
    std::call_once(once, [&firstPath, firstHead] {
        initializeGstreamerFor(firstPath, firstHead);
        registerFileSource();
    });
}

OpenResult Device::open(const std::string& path, Deadline deadline) {
    const FileOpening opening = openSoundFile(path);
    if (opening.error != ok) {
        GST_CAT_INFO(svirac_mci_debug, "%s: refused before any pipeline: %s", path.c_str(),
                     textOf(opening.error).c_str());
        return {opening.error, nullptr, {}};
    }
    initialize(path, opening.file->head());
    const auto chain = chainFor(path, opening.file->head());
    // The name promised a sound format, so unreadable content means the file
    // is broken rather than of some unknown kind.
    const MCIERROR unreadable = namedAsSound(path) ? damagedFile : unrecognizedType;
    if (!chain) {
        GST_CAT_INFO(svirac_mci_debug, "%s: no chain reads its first bytes%s", path.c_str(),
                     unreadable == damagedFile ? "; named as a sound format, so damaged" : "");
        return {unreadable, nullptr, {}};
    }
    OpenResult result = attempt(*chain, path, opening.file, deadline);
    // A lean chain fails on a codec other than its own inside a known
    // container (A-law in WAV, ALAC in MP4), which content detection finds.
    // It cannot conjure an output or more time.
    if (result.error != ok && result.error != noAudioOutput && result.error != openTimedOut &&
        *chain != contentDetectionChain) {
        OpenResult detected = attempt(contentDetectionChain, path, opening.file, deadline);
        std::ranges::move(result.failedAttempts, std::back_inserter(detected.failedAttempts));
        result = std::move(detected);
    }
    if (result.error == unrecognizedType && unreadable != unrecognizedType) {
        GST_CAT_INFO(svirac_mci_debug, "%s: named as a sound format, so damaged", path.c_str());
        result.error = unreadable;
    }
    return result;
}

OpenResult Device::attempt(std::string_view chain, const std::string& path,
                           const std::shared_ptr<const OpenedFile>& file, Deadline deadline) {
    auto device = std::make_unique<Device>(file);
    const MCIERROR verdict = device->start(chain, path, deadline);
    OpenResult result{verdict, nullptr, {}};
    if (verdict == ok) {
        result.device = std::move(device);
    } else {
        result.failedAttempts.push_back(std::move(device));
    }
    return result;
}

MCIERROR Device::start(std::string_view chain, const std::string& path, Deadline deadline) {
    const MCIERROR verdict = prerollChain(chain, path, deadline);
    GST_CAT_INFO(svirac_mci_debug, "%s: chain \"%.*s\": %s", path.c_str(),
                 static_cast<int>(chain.size()), chain.data(), textOf(verdict).c_str());
    return verdict;
}

MCIERROR Device::prerollChain(std::string_view chain, const std::string& path, Deadline deadline) {
    loadPluginsFor(chain);
    ElementPtr output = makeAudioOutput(path, deadline);
    if (!output) {
        return noAudioOutput;
    }
    auto built = buildPipeline(chain, *file_, output.get());
    if (!built.pipeline) {
        return internalError;
    }
    pipeline_ = std::move(built.pipeline);
    output_ = built.output;
    watch_.attach(pipeline_.get(), output_);
    const PrerollCount before = watch_.prerolls();
    if (const MCIERROR failure = changeStateBefore(GST_STATE_PAUSED, deadline, openTimedOut);
        failure != ok) {
        return failure;
    }
    const MCIERROR result = waitForSoundAfter(before, deadline);
    if (result == ok && !decodedAnything()) {
        return damagedFile;
    }
    return result;
}

// The sound server is what keeps the sound waiting when decoded sound has
// come to the output and the output has not taken it for as long as a
// server may take to answer, or when the output, asked as soon as the sound
// is late, does not say in time which formats it plays. Otherwise the
// open's own bound applies.
MCIERROR Device::waitForSoundAfter(PrerollCount mark, Deadline deadline) {
    const ElementPtr converter = childNamed(pipeline_.get(), converterName);
    std::optional<std::chrono::steady_clock::time_point> heldSince;
    bool serverAsked = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const MCIERROR result =
            watch_.waitForPrerollAfter(mark, std::min(deadline, now + outputCheckInterval));
        if (result == damagedFile && outputTakesNoFormat(output_)) {
            return outputLost("the sound output plays no format at all");
        }
        if (result != openTimedOut) {
            return result;
        }
        const auto checked = std::chrono::steady_clock::now();
        if (!outputHoldsUpTheSound(output_, converter.get())) {
            heldSince.reset();
        } else if (!heldSince) {
            heldSince = checked;
        }
        if (heldSince && (checked - *heldSince >= serverAnswerBound || checked >= deadline)) {
            return outputLost("the sound server made no stream in time");
        }
        if (!serverAsked) {
            serverAsked = true;
            if (outputTakesNoFormat(output_)) {
                return outputLost("the sound server does not answer");
            }
        }
        if (checked >= deadline) {
            return openTimedOut;
        }
    }
}

MCIERROR Device::outputLost(const char* why) {
    GST_CAT_INFO(svirac_mci_debug, "%s", why);
    watch_.fail(noAudioOutput);
    return noAudioOutput;
}

// A change that does not come in time may wait on the sound server or on
// the file's share: which one, nothing here can tell.
MCIERROR Device::changeState(GstState state) {
    return changeStateBefore(state, serverAnswerDeadline(), deviceNotAnswering);
}

// A refused state change has posted its reason on the bus already. One that
// does not answer in time goes on in the background, and the device is of
// no further use: it answers every later command with the reason at once.
MCIERROR Device::changeStateBefore(GstState state, Deadline deadline, MCIERROR ifLate) {
    const auto answer = setStateBefore(pipeline_.get(), state, deadline);
    if (!answer) {
        GST_CAT_INFO(svirac_mci_debug, "no answer in time to a change to %s",
                     gst_element_state_get_name(state));
        watch_.fail(ifLate);
        return ifLate;
    }
    if (*answer != GST_STATE_CHANGE_FAILURE) {
        return ok;
    }
    const MCIERROR failure = watch_.failure();
    return failure == ok ? internalError : failure;
}

// A file holding nothing decodable still "prerolls" on its end of stream,
// but then no format ever reached the converter.
bool Device::decodedAnything() const {
    const ElementPtr tail = childNamed(pipeline_.get(), tailName);
    const PadPtr pad(gst_element_get_static_pad(tail.get(), "src"));
    const CapsPtr caps(gst_pad_get_current_caps(pad.get()));
    return caps != nullptr;
}

// A pipeline whose sound server has stopped answering is left to finish its
// release in the background, so that closing never waits on it for long; not
// at all when the server or the share is known to have stopped answering.
Device::~Device() {
    const MCIERROR failure = watch_.failure();
    const bool gone = failure == noAudioOutput || failure == deviceNotAnswering;
    releaseBefore(std::move(pipeline_),
                  gone ? std::chrono::steady_clock::now() : serverAnswerDeadline());
}

MCIERROR Device::play() {
    if (const MCIERROR failure = watch_.failure(); failure != ok) {
        return failure;
    }
    const DeviceState state = watch_.state();
    if (state == DeviceState::stopped) {
        if (const MCIERROR failure = restartOutputAt(position()); failure != ok) {
            return failure;
        }
    }
    // Before the pipeline plays: a short sound may report its end at once.
    // A sound at its end is still in PLAYING, and plays again the moment it
    // is sought back to its start, so this comes before the rewind too.
    watch_.setState(DeviceState::playing);
    if (state == DeviceState::ended) {
        if (const MCIERROR failure = rewind(); failure != ok) {
            return failure;
        }
    }
    return changeState(GST_STATE_PLAYING);
}

MCIERROR Device::rewind() {
    lastPosition_ = std::chrono::milliseconds{0};
    if (gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0) ==
        FALSE) {
        // Going back to READY restarts every element from the file's start.
        return changeState(GST_STATE_READY);
    }
    return ok;
}

// A sound output that is simply resumed after a stop can come back with its
// clock stuck for good when the sound server is slow to answer (its timing
// arrives out of range, and the clock never runs backwards to recover), and
// the position with it. A fresh output, started where the sound stopped,
// has a fresh clock.
MCIERROR Device::restartOutputAt(std::chrono::milliseconds where) {
    const auto deadline = std::chrono::steady_clock::now() + openTimeout;
    if (const MCIERROR failure = changeState(GST_STATE_READY); failure != ok) {
        return failure;
    }
    const PrerollCount beforeRestart = watch_.prerolls();
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    if (const MCIERROR failure = waitForSoundAfter(beforeRestart, deadline); failure != ok) {
        return failure;
    }
    const PrerollCount beforeSeek = watch_.prerolls();
    const gint64 nanoseconds = std::chrono::nanoseconds(where).count();
    if (gst_element_seek_simple(
            pipeline_.get(), GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            nanoseconds) == FALSE) {
        // Unseekable: the sound plays on from its beginning rather than not at all.
        lastPosition_ = std::chrono::milliseconds{0};
        return ok;
    }
    return watch_.waitForPrerollAfter(beforeSeek, deadline);
}

MCIERROR Device::stop() {
    if (const MCIERROR failure = watch_.failure(); failure != ok) {
        return failure;
    }
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    watch_.changeState(DeviceState::playing, DeviceState::stopped);
    return ok;
}

MCIERROR Device::status(StatusItem item, std::string& reply) {
    if (const MCIERROR failure = watch_.failure(); failure != ok) {
        return failure;
    }
    switch (item) {
    case StatusItem::mode:
        reply = watch_.state() == DeviceState::playing ? "playing" : "stopped";
        return ok;
    case StatusItem::position:
        reply = std::to_string(position().count());
        return ok;
    case StatusItem::length:
        reply = std::to_string(length().count());
        return ok;
    case StatusItem::none:
        break;
    }
    return internalError;
}

// While a seek or state change is in flight the pipeline may not answer;
// the last answer is then still the best one.
std::chrono::milliseconds Device::position() {
    gint64 nanoseconds = 0;
    if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) != FALSE &&
        nanoseconds >= 0) {
        lastPosition_ = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds{nanoseconds});
    }
    return lastPosition_;
}

std::chrono::milliseconds Device::length() const {
    gint64 nanoseconds = 0;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) == FALSE) {
        nanoseconds = estimatedDuration(pipeline_.get()).value_or(0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds{std::max<gint64>(nanoseconds, 0)});
}

} // namespace mci::detail
