// What this process holds right now, to show that repeated work gives back
// what it takes.
#pragma once

#include <ostream>

namespace audiotest {

struct Usage {
    long threads = 0;
    long residentKilobytes = 0;
    long descriptors = 0;
};

Usage currentUsage();

std::ostream& operator<<(std::ostream& out, const Usage& usage);

} // namespace audiotest
