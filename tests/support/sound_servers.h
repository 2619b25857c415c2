// Private sound servers, PulseAudio's and PipeWire's, each of this process
// alone, whose null sink takes what the player plays so that a Recorder can
// hear it.
#pragma once

#include "tests/support/processes.h"
#include "tests/support/temp_files.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace audiotest {

// How to reach a server and record its "capture" sink: what a Recorder runs.
struct CaptureSource {
    std::vector<std::string> command; // writes 16-bit mono samples to its standard output
    EnvironmentChanges environment;
};

// A server's process that the test can stop and continue (SIGSTOP, SIGCONT),
// as a debugger or a machine deep in swap stops it: its sockets still accept
// connections, but nothing answers.
class Freezable {
public:
    virtual ~Freezable() = default;
    void freeze();
    void thaw(); // also done when the server goes
protected:
    virtual pid_t frozenProcess() const = 0;
    bool frozen_ = false;
};

// A PulseAudio server of this process alone: its own runtime folder and
// socket, a null sink named "capture" as default sink. While it runs,
// PULSE_SERVER in this process points at it, so GStreamer plays into it, and
// PIPEWIRE_REMOTE at nothing, so that no other server takes the sound.
class PulseServer : public Freezable {
public:
    static constexpr const char* sinkName = "capture";
    static constexpr int sampleRate = 48000;

    PulseServer(); // throws std::runtime_error when the server does not come up
    ~PulseServer() override;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const std::string& address() const { return address_; }
    pid_t pid() const { return frozenProcess(); }
    bool running();
    void stop();
    void kill(); // as a crash would end it
    void restart();
    CaptureSource captureSource() const;

private:
    void start();
    pid_t frozenProcess() const override;

    TempDir dir_{"svirac-pulse"};
    std::string address_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::unique_ptr<ChildProcess> process_;
};

// PipeWire of this process alone, as a desktop runs it: the daemon, its
// session manager WirePlumber on a private D-Bus session bus, and, when asked
// for, its PulseAudio bridge. A null sink named "capture" at
// PulseServer::sampleRate is the default sink. While it runs, PIPEWIRE_REMOTE
// in this process points at it, and PULSE_SERVER at the bridge or at nothing.
class PipeWireServer : public Freezable {
public:
    enum class Bridge { pulseAudio, none };

    explicit PipeWireServer(Bridge bridge); // throws std::runtime_error when it does not come up
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    const std::string& remote() const { return remote_; } // the daemon's socket
    // The bridge's address, or one where nothing answers without it.
    const std::string& pulseAddress() const { return pulseAddress_; }
    CaptureSource captureSource() const;
    // What a client needs to reach this server and no other.
    EnvironmentChanges clientEnvironment() const;

private:
    ChildProcess& launch(const std::string& program);
    void waitFor(const std::string& what, const std::function<bool()>& ready);
    void makeCaptureSink();
    pid_t frozenProcess() const override; // the daemon: every client stalls
    std::string logs() const;

    TempDir dir_{"svirac-pipewire"};
    std::string remote_;
    std::string pulseAddress_;
    std::string bus_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::vector<std::unique_ptr<ChildProcess>> processes_; // in the order they started
    ChildProcess* daemon_ = nullptr;                       // one of them
};

// The sound systems a player meets on Debian 12 desktops.
enum class SoundSystem {
    pulseAudio,
    pipeWire,      // with its PulseAudio bridge, as Debian 12's desktops install it
    pipeWireAlone, // without the bridge: only PipeWire's own clients reach it
};

std::string nameOf(SoundSystem system);
// So that a failing case says which system it ran on, not its bytes.
inline void PrintTo(SoundSystem system, std::ostream* out) {
    *out << nameOf(system);
}

// Whichever of the servers above a test asks for.
class SoundServer {
public:
    explicit SoundServer(SoundSystem system);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    SoundSystem system() const { return system_; }
    Freezable& process();
    CaptureSource captureSource() const;

private:
    SoundSystem system_;
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<PipeWireServer> pipeWire_;
};

} // namespace audiotest
