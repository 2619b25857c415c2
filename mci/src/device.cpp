#include "mci/src/device.h"

#include "mci/src/audio_output.h"
#include "mci/src/debug.h"
#include "mci/src/decoder_delay.h"
#include "mci/src/element_waits.h"
#include "mci/src/file_source.h"
#include "mci/src/formats.h"
#include "mci/src/pipeline.h"
#include "mci/src/plugin_registry.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>

namespace mci::detail {

using gsthandles::CapsPtr;
using gsthandles::ElementPtr;
using gsthandles::IteratorPtr;
using gsthandles::PadPtr;

namespace {

// How often a wait for the sound looks whether the output is what holds it.
constexpr std::chrono::milliseconds outputCheckInterval{100};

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

const char* modeText(DeviceState state) {
    switch (state) {
    case DeviceState::playing:
        return "playing";
    case DeviceState::held:
        return "paused";
    default:
        return "stopped";
    }
}

} // namespace

void Device::initialize(const FileName& firstName, Head firstHead) {
    static std::once_flag once;
    std::call_once(once, [&firstName, firstHead] {
        initializeGstreamerFor(startingChainFor(firstName, firstHead));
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
    initialize(opening.file->name(), opening.file->head());
    const auto chain = chainFor(opening.file->name(), opening.file->head());
    // The name promised a sound format, so unreadable content means the file
    // is broken rather than of some unknown kind.
    const MCIERROR unreadable = namedAsSound(opening.file->name()) ? damagedFile : unrecognizedType;
    if (!chain) {
        GST_CAT_INFO(svirac_mci_debug, "%s: no chain reads its first bytes%s", path.c_str(),
                     unreadable == damagedFile ? "; named as a sound format, so damaged" : "");
        return {unreadable, nullptr, {}};
    }
    OpenResult result = *chain == contentDetectionChain
                            ? detectContent(path, opening.file, deadline)
                            : attempt(*chain, path, opening.file, deadline);
    // A lean chain fails on a codec other than its own inside a known
    // container (A-law in WAV, ALAC in MP4), which content detection finds.
    // It cannot conjure an output or more time, nor sound where the chain
    // read a format and no sound came.
    if (result.error != ok && result.error != noAudioOutput && result.error != openTimedOut &&
        result.error != noSound && *chain != contentDetectionChain) {
        OpenResult detected = detectContent(path, opening.file, deadline);
        std::ranges::move(result.failedAttempts, std::back_inserter(detected.failedAttempts));
        result = std::move(detected);
    }
    if (result.error == unrecognizedType && unreadable != unrecognizedType) {
        GST_CAT_INFO(svirac_mci_debug, "%s: named as a sound format, so damaged", path.c_str());
        result.error = unreadable;
    }
    return result;
}

// Content detection looks first with the plugins read so far, which hold
// every typefinder: a file of no kind at all, as a damaged one mostly is, is
// told without reading in every plugin. Only a kind that none of them takes
// further has it read them all and look again.
OpenResult Device::detectContent(const std::string& path,
                                 const std::shared_ptr<const OpenedFile>& file, Deadline deadline) {
    OpenResult detected = attempt(contentDetectionChain, path, file, deadline);
    if (detected.error == ok || !detected.failedAttempts.back()->watch_.missedAPlugin() ||
        !readEveryPlugin()) {
        return detected;
    }
    OpenResult again = attempt(contentDetectionChain, path, file, deadline);
    std::ranges::move(detected.failedAttempts, std::back_inserter(again.failedAttempts));
    return again;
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
    const MCIERROR verdict = prerollChain(chain, deadline);
    GST_CAT_INFO(svirac_mci_debug, "%s: chain \"%.*s\": %s", path.c_str(),
                 static_cast<int>(chain.size()), chain.data(), textOf(verdict).c_str());
    return verdict;
}

MCIERROR Device::prerollChain(std::string_view chain, Deadline deadline) {
    loadPluginsFor(chain);
    ElementPtr output = makeAudioOutput(file_->name().displayName(), deadline);
    if (!output) {
        return noAudioOutput;
    }
    auto built = buildPipeline(chain, *file_, output.get());
    if (!built.pipeline) {
        return internalError;
    }
    pipeline_ = std::move(built.pipeline);
    output_ = built.output;
    startWithTheFirstRealSample(findParser(pipeline_.get()).get());
    watch_.attach(pipeline_.get(), output_);
    tags_.gatherAt(childNamed(pipeline_.get(), converterName).get());
    // Twice the fastest studio rate: a file declaring more says nothing true
    // of itself (resampled, its samples would last microseconds).
    constexpr int highestPlayableRate = 768000;
    watch_.watchDecoded(childNamed(pipeline_.get(), converterName).get(), highestPlayableRate);
    dropEndsAfterFailure();
    const Progress before = watch_.progress();
    if (const MCIERROR failure = changeStateBefore(GST_STATE_PAUSED, deadline, openTimedOut);
        failure != ok) {
        return failure;
    }
    const MCIERROR result = waitForSoundAfter(before, deadline);
    if (result != ok) {
        return result;
    }
    if (!decodedAnything()) {
        return damagedFile;
    }
    if (watch_.endedBeforeSound()) {
        return noSound;
    }
    return ok;
}

// The sound server is what keeps the sound waiting when decoded sound has
// come to the output and the output has not taken it for as long as a
// server may take to answer, or when the output, asked as soon as the sound
// is late, does not say in time which formats it plays. Otherwise the
// open's own bound applies.
MCIERROR Device::waitForSoundAfter(Progress mark, Deadline deadline) {
    const ElementPtr converter = childNamed(pipeline_.get(), converterName);
    // When the output began to hold up the sound, if it does.
    auto heldSince = std::chrono::steady_clock::time_point::max();
    bool serverAsked = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const MCIERROR result = watch_.waitForPrerollAfter(
            mark.prerolls, std::min(deadline, now + outputCheckInterval));
        if (result == damagedFile && outputTakesNoFormat(output_)) {
            return outputLost("the sound output plays no format at all");
        }
        if (result != openTimedOut) {
            return result;
        }
        const auto checked = std::chrono::steady_clock::now();
        // Sound decoded before the mark (before a stop) says nothing of an
        // output started afresh since.
        const bool held = watch_.progress().decoded > mark.decoded &&
                          outputHoldsUpTheSound(output_, converter.get());
        if (!held) {
            heldSince = std::chrono::steady_clock::time_point::max();
        } else if (heldSince > checked) {
            heldSince = checked;
        }
        if (held && (checked - heldSince >= serverAnswerBound || checked >= deadline)) {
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

void Device::dropEndsAfterFailure() {
    const IteratorPtr elements(gst_bin_iterate_elements(GST_BIN(pipeline_.get())));
    gst_iterator_foreach(
        elements.get(),
        [](const GValue* item, gpointer watch) {
            static_cast<BusWatch*>(watch)->dropEndsAfterFailure(
                GST_ELEMENT(g_value_get_object(item)));
        },
        &watch_);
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
    // A new stream would be muted by the server and asked to be held before
    // it could hear: the sound would play unheard.
    if (state == DeviceState::held && watch_.serverWantsHeld()) {
        return ok;
    }
    if (state == DeviceState::stopped || state == DeviceState::held ||
        state == DeviceState::ended) {
        const auto from = state == DeviceState::ended ? std::chrono::milliseconds{0} : position();
        if (const MCIERROR failure = restartOutputAt(from); failure != ok) {
            return failure;
        }
    }
    // Before the pipeline plays: a short sound may report its end at once.
    watch_.setState(DeviceState::playing);
    if (const MCIERROR failure = changeState(GST_STATE_PLAYING); failure != ok) {
        return failure;
    }
    // Asked before it played (while the output made its stream): the sound
    // server has muted the stream, and what played now would be lost.
    return watch_.serverWantsHeld() ? hold() : ok;
}

MCIERROR Device::hold() {
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    watch_.changeState(DeviceState::playing, DeviceState::held);
    return ok;
}

void Device::whenChangedByItself(std::function<void()> handler) {
    watch_.whenChangedByItself(std::move(handler));
}

bool Device::settle() {
    const bool stoppedByItself = watch_.takeStoppedByItself();
    if (watch_.failure() != ok) {
        return stoppedByItself;
    }
    switch (watch_.state()) {
    case DeviceState::ended:
        // At its end the output still streams silence to the sound server,
        // which keeps the sound card awake; paused, its stream is corked.
        if (stoppedByItself) {
            changeState(GST_STATE_PAUSED);
        }
        return stoppedByItself;
    case DeviceState::playing:
        if (watch_.serverWantsHeld()) {
            hold();
            return true;
        }
        return stoppedByItself;
    case DeviceState::held:
        if (!watch_.serverWantsHeld()) {
            play();
            return true;
        }
        return stoppedByItself;
    case DeviceState::ready:
    case DeviceState::stopped:
        break;
    }
    return stoppedByItself;
}

// An output that goes on after a stop, or is sought back to the start after
// the end, keeps the clock it had, which never runs backwards. When the sound
// server's timing arrives late (a busy machine, a server slow to answer), that
// clock can stand ahead of what the server has played: after a stop the
// clock, and the position with it, stays stuck for good; after the end the
// output waits for a time the clock never reaches, and the end of the sound
// is never reported. A fresh output, started where the sound is to go on, has
// a fresh clock. Only the output starts afresh: the rest of the chain stays
// where it is, since demuxers taken back to READY read the file's headers
// again, and some (asfdemux) then stream without saying from where.
MCIERROR Device::restartOutputAt(std::chrono::milliseconds where) {
    const auto deadline = std::chrono::steady_clock::now() + openBound;
    // At its end a sound is still in PLAYING.
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    if (const MCIERROR failure = changeOutputState(GST_STATE_READY); failure != ok) {
        return failure;
    }
    const Progress beforeRestart = watch_.progress();
    if (const MCIERROR failure = changeOutputState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    handOutputItsStream();
    lastPosition_ = where;
    const gint64 nanoseconds = std::chrono::nanoseconds(where).count();
    if (gst_element_seek_simple(
            pipeline_.get(), GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            nanoseconds) == FALSE) {
        // Unseekable: the sound plays on from its beginning rather than not at all.
        lastPosition_ = std::chrono::milliseconds{0};
        return restartFromTheBeginning(deadline);
    }
    // Sound the streaming thread decoded while the output was stopped, or
    // until the seek's flush, was thrown away and never reaches the output:
    // counted as sound the output holds up, a share that hangs right after it
    // would be taken for a sound server that does not answer.
    const Progress restarted{beforeRestart.prerolls, watch_.progress().decoded};
    return waitForSoundAfter(restarted, deadline);
}

// A fresh output has forgotten the stream and the format it was given, and
// the converter in front of it, which gave them once, gives them again only
// when told to: a gap in the sound after the seek would reach the output
// first, and the output refuse it unformatted. Linked anew, while nothing
// streams (the chain stopped when the output did), the converter hands the
// output its stream and format again before whatever comes next.
void Device::handOutputItsStream() {
    const ElementPtr tail = childNamed(pipeline_.get(), tailName);
    gst_element_unlink(tail.get(), output_);
    gst_element_link_pads_full(tail.get(), "src", output_, "sink", GST_PAD_LINK_CHECK_NOTHING);
}

MCIERROR Device::restartFromTheBeginning(Deadline deadline) {
    if (const MCIERROR failure = changeState(GST_STATE_READY); failure != ok) {
        return failure;
    }
    const Progress before = watch_.progress();
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    return waitForSoundAfter(before, deadline);
}

MCIERROR Device::changeOutputState(GstState state) {
    const auto answer = setStateBefore(output_, state, serverAnswerDeadline());
    if (!answer) {
        GST_CAT_INFO(svirac_mci_debug, "the output gave no answer in time to a change to %s",
                     gst_element_state_get_name(state));
        watch_.fail(deviceNotAnswering);
        return deviceNotAnswering;
    }
    if (*answer != GST_STATE_CHANGE_FAILURE) {
        return ok;
    }
    const MCIERROR failure = watch_.failure();
    return failure == ok ? noAudioOutput : failure;
}

MCIERROR Device::stop() {
    if (const MCIERROR failure = watch_.failure(); failure != ok) {
        return failure;
    }
    if (const MCIERROR failure = changeState(GST_STATE_PAUSED); failure != ok) {
        return failure;
    }
    watch_.changeState(DeviceState::playing, DeviceState::stopped);
    watch_.changeState(DeviceState::held, DeviceState::stopped);
    return ok;
}

MCIERROR Device::status(StatusItem item, std::string& reply) {
    if (const MCIERROR failure = watch_.failure(); failure != ok) {
        return failure;
    }
    switch (item) {
    case StatusItem::mode:
        reply = modeText(watch_.state());
        return ok;
    case StatusItem::position:
        reply = std::to_string(position().count());
        return ok;
    case StatusItem::length:
        reply = std::to_string(length().count());
        return ok;
    case StatusItem::title:
        reply = tags_.text(TagItem::title);
        return ok;
    case StatusItem::artist:
        reply = tags_.text(TagItem::artist);
        return ok;
    case StatusItem::album:
        reply = tags_.text(TagItem::album);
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
