// What a pipeline reports about itself, gathered on GStreamer's own threads
// by a synchronous bus handler. The service needs no main loop from its
// caller: each command simply reads the state gathered so far.
#pragma once

#include "mci/mci.h"

#include <chrono>
#include <condition_variable>
#include <gst/gst.h>
#include <mutex>

namespace mci::detail {

class BusWatch {
public:
    BusWatch() = default;
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Starts gathering. Errors raised inside output count as a lost sound
    // output. The handler stays until the pipeline is released (see
    // PipelineRelease), which must happen before this watch is destroyed.
    void attach(GstElement* pipeline, GstElement* output);

    // Blocks until the pipeline has prerolled or failed, or the deadline
    // passes (openTimedOut).
    MCIERROR waitForPreroll(std::chrono::steady_clock::time_point deadline);
    // Before a change that prerolls the pipeline again.
    void forgetPreroll();

    // The first error the pipeline raised, as a result code, or ok.
    MCIERROR failure() const;

    bool ended() const;
    void forgetEnd();

private:
    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer self);
    void take(GstMessage* message);
    MCIERROR codeForError(GstMessage* message) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GstElement* output_ = nullptr; // owned by the pipeline
    bool prerolled_ = false;
    bool ended_ = false;
    MCIERROR failure_ = ok;
    MCIERROR missingPlugin_ = ok; // verdict of decodebin's missing-plugin report
};

} // namespace mci::detail
