/*
 * Stops and continues a server process by signals, and puts two kinds of sound server behind one
 * interface. The constructor fills exactly one of the two server pointers, and every later call
 * goes by whether pulse_ is set.
 */
#include "tests/support/sound_servers.h"

#include <csignal>
#include <memory>
#include <string>

namespace audiotest {

void Freezable::freeze() {
    // A pid of 0 would make kill stop this process's own group, so only a positive one is
    // signalled.
    if (const pid_t pid = frozenProcess(); pid > 0 && ::kill(pid, SIGSTOP) == 0) {
        frozen_ = true;
    }
}

// Without a freeze that took effect this sends nothing, so calling it twice is harmless.
void Freezable::thaw() {
    if (frozen_) {
        ::kill(frozenProcess(), SIGCONT);
        frozen_ = false;
    }
}

std::string nameOf(SoundSystem system) {
    switch (system) {
    case SoundSystem::pulseAudio:
        return "PulseAudio";
    case SoundSystem::pipeWire:
        return "PipeWire";
    case SoundSystem::pipeWireAlone:
        return "PipeWireAlone";
    }
    return "unknown";
}

SoundServer::SoundServer(SoundSystem system) : system_(system) {
    if (system == SoundSystem::pulseAudio) {
        pulse_ = std::make_unique<PulseServer>();
    } else {
        // Both PipeWire variants share one class; only the bridge differs.
        pipeWire_ = std::make_unique<PipeWireServer>(system == SoundSystem::pipeWire
                                                         ? PipeWireServer::Bridge::pulseAudio
                                                         : PipeWireServer::Bridge::none);
    }
}

SoundServer::~SoundServer() = default;

Freezable& SoundServer::process() {
    if (pulse_) {
        return *pulse_;
    }
    return *pipeWire_;
}

CaptureSource SoundServer::captureSource() const {
    return pulse_ ? pulse_->captureSource() : pipeWire_->captureSource();
}

} // namespace audiotest
