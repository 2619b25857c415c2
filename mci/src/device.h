// One open sound: a GStreamer pipeline from a file to the sound output.
#pragma once

#include "mci/gst/handles.h"
#include "mci/mci.h"
#include "mci/src/bus_watch.h"
#include "mci/src/command.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace mci::detail {

using gsthandles::PipelinePtr;

class Device;

struct OpenResult {
    MCIERROR error = ok;
    std::unique_ptr<Device> device; // set exactly when error is ok
};

class Device {
public:
    // Opens a local file and waits, bounded, until it is ready to sound, so
    // that the result tells whether it can be played. An empty file is
    // reported as damagedFile.
    static OpenResult open(const std::string& path);

    Device() = default;
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    MCIERROR play();
    MCIERROR stop();
    MCIERROR status(StatusItem item, std::string& reply);

private:
    static OpenResult openByContent(const std::string& path,
                                    std::chrono::steady_clock::time_point deadline);
    MCIERROR start(std::string_view chain, const std::string& path,
                   std::chrono::steady_clock::time_point deadline);
    MCIERROR prerollChain(std::string_view chain, const std::string& path,
                          std::chrono::steady_clock::time_point deadline);
    MCIERROR waitForSoundAfter(PrerollCount mark, std::chrono::steady_clock::time_point deadline);
    MCIERROR outputLost(const char* why);
    MCIERROR changeState(GstState state);
    MCIERROR changeStateBefore(GstState state, std::chrono::steady_clock::time_point deadline,
                               MCIERROR ifLate);
    bool decodedAnything() const;
    MCIERROR rewind();
    MCIERROR restartOutputAt(std::chrono::milliseconds where);
    std::chrono::milliseconds position();
    std::chrono::milliseconds length() const;

    // Declared first so that it outlives the pipeline reporting into it.
    BusWatch watch_;
    PipelinePtr pipeline_;
    GstElement* output_ = nullptr; // owned by pipeline_
    std::chrono::milliseconds lastPosition_{0};
};

} // namespace mci::detail
