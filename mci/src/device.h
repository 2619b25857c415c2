// One open sound: a GStreamer pipeline from a file to the sound output.
#pragma once

#include "mci/gst/handles.h"
#include "mci/mci.h"
#include "mci/src/bounds.h"
#include "mci/src/bus_watch.h"
#include "mci/src/command.h"
#include "mci/src/formats.h"
#include "mci/src/opened_file.h"
#include "mci/src/sound_tags.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mci::detail {

using gsthandles::PipelinePtr;

class Device;

struct OpenResult {
    MCIERROR error = ok;
    std::unique_ptr<Device> device; // set exactly when error is ok
    // The pipelines of attempts that failed. Releasing one waits for its
    // reads to return, which on a hung mount they never do, so whoever asked
    // for the open lets them go only once it has its answer.
    std::vector<std::unique_ptr<Device>> failedAttempts;
};

class Device {
public:
    // Opens a local file and waits until it is ready to sound, so that the
    // result tells whether it can be played. The file is opened once; the
    // deadline bounds the waiting on its pipelines, not a system call that
    // does not return (see worker.h). An empty file is damagedFile.
    static OpenResult open(const std::string& path, Deadline deadline);

    explicit Device(std::shared_ptr<const OpenedFile> file) : file_(std::move(file)) {}
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    MCIERROR play();
    MCIERROR stop();
    MCIERROR status(StatusItem item, std::string& reply);

    // Called, on a thread of GStreamer's, whenever settle() may have
    // something to do; it should only take note.
    void whenChangedByItself(std::function<void()> handler);
    // Does what the device's own changes ask for, as a command would: a
    // sound at its end lets the sound server idle, as a stop does; one the
    // server asks to hold is paused, and goes on when the server lets it.
    // Returns whether "status mode" may answer otherwise than before.
    bool settle();

private:
    // Starts GStreamer, once, with the plugins the first file's content
    // needs (as its name says, or as its first bytes say when they differ).
    // Its first start reads a plugin registry, or builds one, so it runs
    // where the first open does, within that open's bound; a caller that
    // comes meanwhile waits until it has finished.
    static void initialize(const FileName& firstName, Head firstHead);

    static OpenResult detectContent(const std::string& path,
                                    const std::shared_ptr<const OpenedFile>& file,
                                    Deadline deadline);
    static OpenResult attempt(std::string_view chain, const std::string& path,
                              const std::shared_ptr<const OpenedFile>& file, Deadline deadline);
    MCIERROR start(std::string_view chain, const std::string& path, Deadline deadline);
    MCIERROR prerollChain(std::string_view chain, Deadline deadline);
    MCIERROR waitForSoundAfter(Progress mark, Deadline deadline);
    MCIERROR outputLost(const char* why);
    void dropEndsAfterFailure();
    MCIERROR changeState(GstState state);
    MCIERROR changeStateBefore(GstState state, Deadline deadline, MCIERROR ifLate);
    bool decodedAnything() const;
    MCIERROR hold();
    MCIERROR restartOutputAt(std::chrono::milliseconds where);
    MCIERROR restartFromTheBeginning(Deadline deadline);
    void handOutputItsStream();
    MCIERROR changeOutputState(GstState state);
    std::chrono::milliseconds position();
    std::chrono::milliseconds length() const;

    // The file outlives the pipeline that reads its descriptor, and the
    // watch the pipeline reporting into it.
    std::shared_ptr<const OpenedFile> file_;
    BusWatch watch_;
    SoundTags tags_;
    PipelinePtr pipeline_;
    GstElement* output_ = nullptr; // owned by pipeline_
    std::chrono::milliseconds lastPosition_{0};
};

} // namespace mci::detail
