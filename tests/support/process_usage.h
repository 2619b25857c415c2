// What this process holds right now, to show that repeated work gives back
// what it takes.
#pragma once

#include <cstdint>
#include <ostream>

namespace audiotest {

struct Usage {
    long threads = 0;
    long residentKilobytes = 0;
    long descriptors = 0;
};

Usage currentUsage();

// Bytes this process has read so far, by any means and on any thread.
std::uint64_t bytesReadSoFar();

// AddressSanitizer keeps freed memory in quarantine for a while, by design,
// so resident memory then grows for reasons of its own; LeakSanitizer watches
// for lost memory instead.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool residentMemoryTellsLeaks = false;
#else
inline constexpr bool residentMemoryTellsLeaks = true;
#endif

std::ostream& operator<<(std::ostream& out, const Usage& usage);

} // namespace audiotest
