// A desktop session's message bus of the test's own: a real dbus-daemon on a
// socket in a temporary folder, which only the programs a test points at it
// (through DBUS_SESSION_BUS_ADDRESS) ever see.
#pragma once

#include "tests/support/processes.h"
#include "tests/support/temp_files.h"

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

class SessionBus {
public:
    enum class Services {
        // Nothing is started on demand, so nothing started through the bus
        // outlives the test.
        none,
        // What the system's session bus starts on demand, such as the
        // accessibility bus and its registry when a program or a screen
        // reader first asks for them; they run with runtimeFolder() as their
        // XDG_RUNTIME_DIR and end with the bus.
        installed,
    };

    // Returns once the bus answers; throws std::runtime_error if it does not.
    // The services it starts on demand see `servicesEnvironment` too, as a
    // desktop's do its session's (XDG_CURRENT_DESKTOP, where the settings
    // are kept, the display).
    explicit SessionBus(Services services = Services::none,
                        const audiotest::EnvironmentChanges& servicesEnvironment = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& runtimeFolder() const { return dir_.path(); }
    // The variable that points a program at this bus.
    audiotest::EnvironmentChanges environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    }

private:
    audiotest::TempDir dir_{"svirac-bus"};
    std::string address_;
    std::unique_ptr<audiotest::ChildProcess> process_;
};

} // namespace e2e
