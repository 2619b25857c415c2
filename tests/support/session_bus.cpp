#include "tests/support/session_bus.h"

#include <stdexcept>

namespace e2e {
namespace {

// A session bus as the desktop's, less what it starts on demand: no service
// is activated on this bus, so nothing started through it outlives the test.
std::string configuration(const std::string& address) {
    return R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" +
           address + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

bool answers(const std::string& address) {
    return audiotest::runProgram({"dbus-send", "--bus=" + address, "--print-reply",
                                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.Peer.Ping"})
               .exitCode == 0;
}

} // namespace

SessionBus::SessionBus() : address_("unix:path=" + (dir_ / "bus").string()) {
    audiotest::writeTextFile(dir_ / "session.conf", configuration(address_));
    process_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "session.conf").string(),
                                 "--nofork", "--nopidfile"},
        audiotest::ChildProcess::Options{});
    if (!audiotest::waitUntil([&] { return !process_->running() || answers(address_); }) ||
        !process_->running()) {
        throw std::runtime_error("the session bus did not come up");
    }
}

SessionBus::~SessionBus() = default;

} // namespace e2e
