/*
 * Reads this process's own figures from /proc/self, for comparing one moment with another.
 */
#include "tests/support/process_usage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace audiotest {
namespace {

long statusField(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            // For a line such as "VmRSS:   1234 kB", std::stol skips the blanks after the colon
            // and stops before the unit, giving 1234.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace

Usage currentUsage() {
    namespace fs = std::filesystem;
    // The open listing has a descriptor of its own, which is counted in each reading and so
    // cancels out in a comparison.
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return {statusField("Threads"), statusField("VmRSS"),
            static_cast<long>(std::distance(fs::begin(entries), fs::end(entries)))};
}

std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const Usage& usage) {
    return out << usage.threads << " threads, " << usage.descriptors << " descriptors, "
               << usage.residentKilobytes << " kB resident";
}

} // namespace audiotest
