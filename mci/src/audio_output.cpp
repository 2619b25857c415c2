#include "mci/src/audio_output.h"

#include "mci/testing/in_process.h"

#include <mutex>
#include <utility>

namespace {

constexpr const char* realOutput = "autoaudiosink";

struct OutputOverride {
    std::mutex mutex;
    std::string description;
};

OutputOverride& outputOverride() {
    static OutputOverride instance;
    return instance;
}

} // namespace

namespace mci::testing {

void setAudioOutput(std::string description) {
    auto& state = outputOverride();
    const std::scoped_lock lock(state.mutex);
    state.description = std::move(description);
}

} // namespace mci::testing

namespace mci::detail {

std::string audioOutputDescription() {
    auto& state = outputOverride();
    const std::scoped_lock lock(state.mutex);
    return state.description.empty() ? realOutput : state.description;
}

} // namespace mci::detail
