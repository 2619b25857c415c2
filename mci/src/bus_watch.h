// What a pipeline reports about itself, gathered on GStreamer's own threads
// by a synchronous bus handler. The service needs no main loop from its
// caller: each command simply reads the state gathered so far.
#pragma once

#include "mci/mci.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gst/gst.h>
#include <memory>
#include <mutex>

namespace mci::detail {

// What an open device is doing. The commands move it, and so do the sound
// reaching its end and the sound server, which the pipeline reports on a
// thread of its own.
enum class DeviceState {
    ready,   // opened and not played since: play starts it
    playing, // sounding; "status mode" says "playing" in this state only
    held,    // paused while playing, as the sound server asked: it goes on
             // when the server lets it, or at play
    stopped, // stopped while playing: play goes on from where it stopped
    ended,   // played to its end: play starts it again from the beginning
};

// A mark of the prerolls seen so far, to wait for the next one.
using PrerollCount = std::uint64_t;

// How far the pipeline has come: its prerolls, and the formats and buffers
// of decoded sound that reached the converters in front of the output.
struct Progress {
    PrerollCount prerolls = 0;
    std::uint64_t decoded = 0;
};

class BusWatch {
public:
    BusWatch() = default;
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Starts gathering. Errors raised inside output count as a lost sound
    // output, once a format has reached it: before that, the output has had
    // nothing of its own to fail on, and what it reports (the stream ended
    // before any format came) is the file's fault. The handler stays until
    // the pipeline is released (see PipelineRelease); what the pipeline
    // reports after this watch is gone, while a release finishes in the
    // background, is dropped.
    void attach(GstElement* pipeline, GstElement* output);
    // Once the pipeline has failed, the end of stream that elements upstream
    // send after it goes no further than this element's input: elements
    // that failed (openmptdec, asfdemux) lose an end handed to them then, a
    // leak each time, and a failed pipeline has nothing left to end.
    void dropEndsAfterFailure(GstElement* element);
    // Counts the formats and buffers that reach the converter's input, and
    // stops a format of a rate above highestRate there: the file then holds
    // no sound to play, and the resampler, which would build a filter as long
    // as the rate is high, is never asked to.
    void watchDecoded(GstElement* converter, int highestRate);

    // Take one before a change that prerolls the pipeline, then wait with it:
    // blocks until the pipeline has prerolled since, or failed, or the
    // deadline passes (openTimedOut).
    PrerollCount prerolls() const;
    Progress progress() const;
    MCIERROR waitForPrerollAfter(PrerollCount mark, std::chrono::steady_clock::time_point deadline);

    // The first error the pipeline raised, as a result code, or ok.
    MCIERROR failure() const;
    // From now on the reason that every command gets, whatever the pipeline
    // raised before: what the device found out about it is surer.
    void fail(MCIERROR code);
    // Whether decodebin found something that no plugin it knows of reads.
    bool missedAPlugin() const;

    // Whether the end of the stream reached the output before any sound
    // did: the file holds no sound at all.
    bool endedBeforeSound() const;

    DeviceState state() const;
    void setState(DeviceState state);
    // Moves to `to` only from `from`, so that a stop cannot undo an end that
    // was reported meanwhile.
    void changeState(DeviceState from, DeviceState to);

    // Called, on the thread that reported it, whenever the device may have
    // something to do or to tell without a command: the sound reached its
    // end or failed while it played, or the sound server asked for it to be
    // held or to go on. It should only take note.
    void whenChangedByItself(std::function<void()> handler);
    // Whether the sound stopped by itself (its end, or a failure) while it
    // played since the last call.
    bool takeStoppedByItself();
    // Whether the sound server last asked, for the stream it has now, that
    // the sound be held (as it does while a call rings, with PulseAudio's
    // module-role-cork); a new stream starts without such a request.
    bool serverWantsHeld() const;

private:
    // The bus's handler reaches the watch through this, which it shares.
    struct Link {
        std::mutex mutex;
        BusWatch* watch = nullptr;
    };

    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer link);
    static GstPadProbeReturn onOutputData(GstPad* pad, GstPadProbeInfo* info, gpointer link);
    static GstPadProbeReturn onDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer link);
    // False when the format is to go no further.
    bool takeDecoded(GstPadProbeInfo* info);
    static GstPadProbeReturn onEnd(GstPad* pad, GstPadProbeInfo* info, gpointer link);
    static void dropLink(gpointer link);
    // The handler to call when the message changed something by itself, or
    // none.
    std::function<void()> take(GstMessage* message);
    bool fromOutput(GstMessage* message) const;
    // False once sound has come: the probe is no longer needed.
    bool takeOutputData(GstPadProbeInfo* info);
    MCIERROR codeForError(GstMessage* message) const;

    std::shared_ptr<Link> link_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GstElement* output_ = nullptr; // owned by the pipeline
    PrerollCount prerolls_ = 0;
    DeviceState state_ = DeviceState::ready;
    MCIERROR failure_ = ok;
    MCIERROR missingPlugin_ = ok; // verdict of decodebin's missing-plugin report
    bool stoppedByItself_ = false;
    bool serverWantsHeld_ = false;
    std::function<void()> changedByItself_;
    std::uint64_t decoded_ = 0;
    int highestRate_ = 0;
    bool soundReachedOutput_ = false;
    bool endReachedOutput_ = false; // before any sound
};

} // namespace mci::detail
