// The service's state is its table of aliases. The API being free functions,
// the table is process-wide; a mutex lets any thread send commands.
//
// Every command that reaches a file or a sound output runs on a worker thread
// (see worker.h) and is answered within its bound (bounds.h). A command whose
// work does not answer in time leaves that work behind: an open answers
// openTimedOut and keeps nothing; a device that stops answering is taken out
// of the table, and its alias answers deviceNotAnswering until it is closed.
// Either way the alias can be opened again at once.
#include "mci/src/service.h"

#include "mci/mci.h"
#include "mci/src/command.h"
#include "mci/src/device.h"
#include "mci/src/mode_listener.h"
#include "mci/src/worker.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mci::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view everyAlias = "all";

// An alias whose open failed keeps the reason, so that the commands that
// follow explain themselves instead of only saying "not open".
struct Entry {
    std::shared_ptr<Device> device;
    MCIERROR openFailure = ok;
};

struct OpenAnswer {
    MCIERROR error = ok;
    std::shared_ptr<Device> device;
};

struct DeviceAnswer {
    MCIERROR error = ok;
    std::string reply;
};

DeviceAnswer runOn(Device& device, const Command& command) {
    DeviceAnswer answer;
    switch (command.verb) {
    case Verb::play:
        answer.error = device.play();
        break;
    case Verb::stop:
        answer.error = device.stop();
        break;
    default:
        answer.error = device.status(command.item, answer.reply);
        break;
    }
    return answer;
}

// The devices go on the worker, which may be left waiting for a hung read.
void releaseWithinBound(std::vector<std::shared_ptr<Device>> devices) {
    if (devices.empty()) {
        return;
    }
    answerWithin<bool>(Clock::now() + closeBound,
                       [devices = std::move(devices)](Handover<bool>& handover) mutable {
                           devices.clear();
                           handover.give(true);
                       });
}

class DeviceTable {
public:
    MCIERROR execute(const Command& command, char* reply, unsigned replyLength) {
        const std::scoped_lock lock(mutex_);
        switch (command.verb) {
        case Verb::open:
            return open(command);
        case Verb::close:
            return close(command.alias);
        case Verb::play:
        case Verb::stop:
        case Verb::status:
            return useDevice(command, reply, replyLength);
        }
        return internalError;
    }

    // At most one settling waits for the table, however many changes come
    // meanwhile: it settles them all.
    void settleLater() {
        if (!settlePosted_.exchange(true)) {
            runOnWorker([this] { settle(); });
        }
    }

private:
    MCIERROR open(const Command& command) {
        const auto found = entries_.find(command.alias);
        if (found != entries_.end() && found->second.device) {
            return aliasInUse;
        }
        const Deadline deadline = Clock::now() + openBound;
        auto answer = answerWithin<OpenAnswer>(
            deadline, [path = command.element, deadline](Handover<OpenAnswer>& handover) {
                // GStreamer starts with the first open, reading its plugins'
                // registry from the user's cache folder, which may be on a
                // share as slow as the file's: the open's bound covers it. A
                // start that has not finished then holds up the next open
                // only within that open's bound.
                OpenResult result = Device::open(path, deadline);
                handover.give({result.error, std::move(result.device)});
                // result.failedAttempts are released here, after the answer.
            });
        const OpenAnswer opened = answer.value_or(OpenAnswer{openTimedOut, nullptr});
        if (opened.device) {
            // Told on GStreamer's threads, which must not wait for the table.
            opened.device->whenChangedByItself([this] { settleLater(); });
        }
        entries_.insert_or_assign(command.alias, Entry{opened.device, opened.error});
        return opened.error;
    }

    // Closing an alias whose open failed succeeds: it forgets the failure.
    MCIERROR close(const std::string& alias) {
        std::vector<std::shared_ptr<Device>> closing;
        if (alias == everyAlias) {
            for (auto& [name, entry] : entries_) {
                closing.push_back(std::move(entry.device));
            }
            entries_.clear();
        } else {
            const auto found = entries_.find(alias);
            if (found == entries_.end()) {
                return unknownDevice;
            }
            closing.push_back(std::move(found->second.device));
            entries_.erase(found);
        }
        std::erase(closing, nullptr);
        releaseWithinBound(std::move(closing));
        return ok;
    }

    MCIERROR useDevice(const Command& command, char* reply, unsigned replyLength) {
        const auto found = entries_.find(command.alias);
        if (found == entries_.end()) {
            return unknownDevice;
        }
        Entry& entry = found->second;
        if (!entry.device) {
            return entry.openFailure;
        }
        auto answer = answerWithin<DeviceAnswer>(
            Clock::now() + commandBound,
            [device = entry.device, command](Handover<DeviceAnswer>& handover) {
                handover.give(runOn(*device, command));
            });
        if (!answer) {
            // The device is now the late work's alone; it goes with it.
            entry = Entry{nullptr, deviceNotAnswering};
            return deviceNotAnswering;
        }
        if (answer->error != ok || command.verb != Verb::status) {
            return answer->error;
        }
        return copyReply(answer->reply, reply, replyLength);
    }

    // What the devices' own changes ask for is done as a command is, one at
    // a time with the commands and within the same bound; then the listener
    // is told, once nothing of the service's is held any more.
    void settle() {
        bool changed = false;
        {
            const std::scoped_lock lock(mutex_);
            // What changes from now on needs a settling of its own.
            settlePosted_ = false;
            for (auto& [alias, entry] : entries_) {
                changed = settle(entry) || changed;
            }
        }
        if (changed) {
            tellModeChanged();
        }
    }

    static bool settle(Entry& entry) {
        if (!entry.device) {
            return false;
        }
        auto answer = answerWithin<bool>(
            Clock::now() + commandBound,
            [device = entry.device](Handover<bool>& handover) { handover.give(device->settle()); });
        if (!answer) {
            entry = Entry{nullptr, deviceNotAnswering};
            return true;
        }
        return *answer;
    }

    static MCIERROR copyReply(const std::string& text, char* reply, unsigned replyLength) {
        if (reply == nullptr || text.size() >= replyLength) {
            return returnBufferTooSmall;
        }
        std::memcpy(reply, text.c_str(), text.size() + 1);
        return ok;
    }

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::atomic<bool> settlePosted_ = false;
};

DeviceTable& deviceTable() {
    static DeviceTable table;
    return table;
}

} // namespace

MCIERROR sendCommand(const char* command, char* returnString, unsigned returnLength) {
    if (command == nullptr) {
        return unrecognizedCommand;
    }
    const auto parsed = parseCommand(command);
    if (parsed.error != ok) {
        return parsed.error;
    }
    return deviceTable().execute(parsed.command, returnString, returnLength);
}

} // namespace mci::detail
