// The engine answers the commands of the process it is linked into, with no
// module in between: tests and benchmarks see its insides and its faults
// directly.
#include "mci/testing/in_process.h"

#include "mci/gst/handles.h"
#include "mci/mci.h"
#include "mci/src/mode_listener.h"
#include "mci/src/output_route.h"
#include "mci/src/service.h"
#include "mci/src/worker.h"

#include <gst/gst.h>
#include <mutex>
#include <utility>

namespace mci::testing {
namespace {

struct Observer {
    std::mutex mutex;
    std::function<void(std::string_view)> show;
};

Observer& observer() {
    static Observer instance;
    return instance;
}

gsthandles::ElementPtr parsedOutput(const std::string& description) {
    GError* parseError = nullptr;
    GstElement* output = gst_parse_bin_from_description(description.c_str(), TRUE, &parseError);
    const gsthandles::ErrorPtr error(parseError);
    return output == nullptr ? gsthandles::ElementPtr{}
                             : gsthandles::ElementPtr(GST_ELEMENT(gst_object_ref_sink(output)));
}

void show(const char* command) {
    Observer& current = observer();
    const std::scoped_lock lock(current.mutex);
    if (current.show && command != nullptr) {
        current.show(command);
    }
}

} // namespace

void setAudioOutput(std::string description) {
    if (description.empty()) {
        detail::setOutputRoute({});
        return;
    }
    detail::setOutputRoute(
        [description = std::move(description)] { return parsedOutput(description); });
}

void observeCommands(std::function<void(std::string_view command)> shown) {
    Observer& current = observer();
    const std::scoped_lock lock(current.mutex);
    current.show = std::move(shown);
}

} // namespace mci::testing

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* /*callbackWindow*/) {
    // A process that links the engine in uses GStreamer itself (the tests
    // encode their sound files with it), so it starts GStreamer as any
    // GStreamer program does, knowing every plugin, before the engine would
    // start it with only the plugins of its own chains.
    gst_init(nullptr, nullptr);
    mci::testing::show(command);
    return mci::detail::sendCommand(command, returnString, returnLength);
}

void mciSetModeListener(MCIMODELISTENER listener, void* context) {
    mci::detail::setModeListener(listener, context);
}

namespace mci::testing {

void waitUntilAllWorkHasEnded() {
    auto& jobs = detail::jobsInFlight();
    std::unique_lock lock(jobs.mutex);
    jobs.ended.wait(lock, [&jobs] { return jobs.count == 0; });
}

} // namespace mci::testing
