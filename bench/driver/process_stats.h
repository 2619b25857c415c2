// What a running process has cost so far, read from the kernel.
#pragma once

#include <sys/types.h>

namespace bench {

// User plus system CPU time of every thread the process has had, ended ones
// included, to the nanosecond (the process's CPU clock, not /proc's ticks).
double cpuSeconds(pid_t pid);

struct Memory {
    double residentMiB = 0;     // VmRSS
    double proportionalMiB = 0; // Pss: shared pages split among their users
};

Memory memoryOf(pid_t pid);

} // namespace bench
