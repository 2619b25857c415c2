#include "bench/driver/process_stats.h"

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

constexpr double kibPerMiB = 1024.0;

// The value of a "Name:   1234 kB" line of a /proc file, in MiB.
double fieldMiB(const std::string& file, const std::string& name) {
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::stod(line.substr(name.size())) / kibPerMiB;
        }
    }
    throw std::runtime_error("no " + name + " in " + file);
}

} // namespace

double cpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec spent{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) {
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    }
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

Memory memoryOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {fieldMiB(proc + "/status", "VmRSS:"), fieldMiB(proc + "/smaps_rollup", "Pss:")};
}

} // namespace bench
