// The listener is the process's, as the table of aliases is. It is called
// under its lock, which is what lets setModeListener promise that the one it
// replaced has returned.
#include "mci/src/mode_listener.h"

#include <mutex>

namespace mci::detail {
namespace {

struct Listener {
    std::mutex mutex;
    MCIMODELISTENER call = nullptr;
    void* context = nullptr;
};

Listener& listener() {
    static Listener instance;
    return instance;
}

} // namespace

void setModeListener(MCIMODELISTENER call, void* context) {
    Listener& current = listener();
    const std::scoped_lock lock(current.mutex);
    current.call = call;
    current.context = context;
}

void tellModeChanged() {
    Listener& current = listener();
    const std::scoped_lock lock(current.mutex);
    if (current.call != nullptr) {
        current.call(current.context);
    }
}

} // namespace mci::detail
