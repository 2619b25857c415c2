// What a running process has cost so far, read from the kernel.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace bench {

// User plus system CPU time of every thread the process has had, ended ones
// included, to the nanosecond (the process's CPU clock, not /proc's ticks).
double cpuSeconds(pid_t pid);

struct Memory {
    double residentMiB = 0;     // VmRSS
    double proportionalMiB = 0; // Pss: shared pages split among their users
    double uniqueMiB = 0;       // USS: pages no other process maps
};

Memory memoryOf(pid_t pid);

// Waits at least so long, then until the process's resident memory has not
// moved for a second (a minute at most): a folder it lists is listed, and
// the memory the listing freed has gone back.
void waitUntilMemorySettles(pid_t pid, std::chrono::milliseconds atLeast);

} // namespace bench
