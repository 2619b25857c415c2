// The route is the process's: every device opened from now on takes it, on
// whichever thread opens it.
#include "mci/src/output_route.h"

#include <mutex>
#include <utility>

namespace mci::detail {
namespace {

struct RouteState {
    std::mutex mutex;
    OutputRoute route;
};

RouteState& routeState() {
    static RouteState instance;
    return instance;
}

} // namespace

void setOutputRoute(OutputRoute route) {
    auto& state = routeState();
    const std::scoped_lock lock(state.mutex);
    state.route = std::move(route);
}

OutputRoute outputRoute() {
    auto& state = routeState();
    const std::scoped_lock lock(state.mutex);
    return state.route;
}

} // namespace mci::detail
