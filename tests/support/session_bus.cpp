/*
 * Starts a dbus-daemon on a socket in a temporary folder and waits until it answers a ping.
 * Without services it runs on a configuration written here; otherwise it uses the installed
 * session configuration, moved to the same private address.
 */
#include "tests/support/session_bus.h"

#include "tests/support/waiting.h"

#include <stdexcept>

namespace e2e {
namespace {

// A session bus as the desktop's, less what it starts on demand: no service
// is activated on this bus, so nothing started through it outlives the test.
std::string configuration(const std::string& address) {
    // There is no service directory element in this configuration, and that is what leaves the
    // daemon with nothing to activate.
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

// A reply to the ping shows that the daemon accepts connections and handles messages, which the
// mere presence of the socket would not.
bool answers(const std::string& address) {
    return audiotest::runProgram({"dbus-send", "--bus=" + address, "--print-reply",
                                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.Peer.Ping"})
               .exitCode == 0;
}

} // namespace

SessionBus::SessionBus(Services services, const audiotest::EnvironmentChanges& servicesEnvironment)
    : address_("unix:path=" + (dir_ / "bus").string()) {
    std::vector<std::string> command{"dbus-daemon", "--nofork", "--nopidfile"};
    if (services == Services::none) {
        audiotest::writeTextFile(dir_ / "session.conf", configuration(address_));
        command.push_back("--config-file=" + (dir_ / "session.conf").string());
    } else {
        // --address overrides the listen address of the installed configuration, so address_ is
        // right in both branches.
        command.insert(command.end(), {"--session", "--address=" + address_});
    }
    audiotest::ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", dir_.path().string()}};
    options.environment.insert(options.environment.end(), servicesEnvironment.begin(),
                               servicesEnvironment.end());
    options.standardError = dir_ / "dbus-daemon.log";
    process_ = std::make_unique<audiotest::ChildProcess>(command, options);
    // The wait also ends when the daemon exits, hence the second look at running().
    if (!audiotest::waitUntil([&] { return !process_->running() || answers(address_); }) ||
        !process_->running()) {
        throw std::runtime_error("the session bus did not come up");
    }
}

// process_ is declared last and so destroyed first, before the folder with the bus's socket.
SessionBus::~SessionBus() = default;

} // namespace e2e
