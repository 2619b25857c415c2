// The service's state is its table of aliases. The API being free functions,
// the table is process-wide; a mutex lets any thread send commands.
#include "mci/src/service.h"

#include "mci/mci.h"
#include "mci/src/command.h"
#include "mci/src/device.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mci::detail {
namespace {

constexpr std::string_view everyAlias = "all";

// An alias whose open failed keeps the reason, so that the commands that
// follow explain themselves instead of only saying "not open".
struct Entry {
    std::unique_ptr<Device> device;
    MCIERROR openFailure = ok;
};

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

private:
    MCIERROR open(const Command& command) {
        const auto found = entries_.find(command.alias);
        if (found != entries_.end() && found->second.device) {
            return aliasInUse;
        }
        OpenResult result = Device::open(command.element);
        entries_.insert_or_assign(command.alias, Entry{std::move(result.device), result.error});
        return result.error;
    }

    // Closing an alias whose open failed succeeds: it forgets the failure.
    MCIERROR close(const std::string& alias) {
        if (alias == everyAlias) {
            entries_.clear();
            return ok;
        }
        return entries_.erase(alias) == 0 ? unknownDevice : ok;
    }

    MCIERROR useDevice(const Command& command, char* reply, unsigned replyLength) {
        const auto found = entries_.find(command.alias);
        if (found == entries_.end()) {
            return unknownDevice;
        }
        Device* device = found->second.device.get();
        if (device == nullptr) {
            return found->second.openFailure;
        }
        switch (command.verb) {
        case Verb::play:
            return device->play();
        case Verb::stop:
            return device->stop();
        default:
            return status(*device, command.item, reply, replyLength);
        }
    }

    static MCIERROR status(Device& device, StatusItem item, char* reply, unsigned replyLength) {
        std::string text;
        if (const MCIERROR result = device.status(item, text); result != ok) {
            return result;
        }
        if (reply == nullptr || text.size() >= replyLength) {
            return returnBufferTooSmall;
        }
        std::memcpy(reply, text.c_str(), text.size() + 1);
        return ok;
    }

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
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
