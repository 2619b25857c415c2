// A desktop session's message bus of the test's own: a real dbus-daemon on a
// socket in a temporary folder, which only the programs a test points at it
// (through DBUS_SESSION_BUS_ADDRESS) ever see.
#pragma once

#include "tests/support/audio_support.h"

#include <memory>
#include <string>

namespace e2e {

class SessionBus {
public:
    SessionBus(); // returns once the bus answers; throws std::runtime_error if it does not
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }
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
