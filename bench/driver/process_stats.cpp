/*
 * Samples a process's CPU time from its CPU clock and its memory from /proc, throwing when a value
 * cannot be read.
 */
#include "bench/driver/process_stats.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {
namespace {

constexpr double kibPerMiB = 1024.0;

// The value of a "Name:   1234 kB" line of a /proc file, in MiB.
double fieldMiB(const std::string& file, const std::string& name) {
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        // The name must open the line and carries its colon, so that "Pss:" does not match
        // "Pss_Anon:". stod then skips the padding and stops at "kB": 2048 kB gives 2.0.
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
    const std::string rollup = proc + "/smaps_rollup";
    // USS is the sum of the two private fields. Each field opens its file anew, so the values of a
    // changing process may be moments apart.
    return {fieldMiB(proc + "/status", "VmRSS:"), fieldMiB(rollup, "Pss:"),
            fieldMiB(rollup, "Private_Clean:") + fieldMiB(rollup, "Private_Dirty:")};
}

void waitUntilMemorySettles(pid_t pid, std::chrono::milliseconds atLeast) {
    using namespace std::chrono_literals;
    constexpr double stillMiB = 0.25;
    std::this_thread::sleep_for(atLeast);
    double before = memoryOf(pid).residentMiB;
    for (int tries = 0; tries < 60; ++tries) {
        std::this_thread::sleep_for(1s);
        const double now = memoryOf(pid).residentMiB;
        // Compares with the sample a second earlier, not with the first, so a steady drift below
        // 0.25 MiB a second counts as settled. Running out of tries returns normally.
        if (std::abs(now - before) < stillMiB) {
            return;
        }
        before = now;
    }
}

} // namespace bench
