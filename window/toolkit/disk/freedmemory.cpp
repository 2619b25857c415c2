#include "window/toolkit/disk/freedmemory.h"

#include <malloc.h>
#include <system_error>
#include <thread>

namespace toolkit {

void giveBackFreedMemoryHere() {
    malloc_trim(0);
}

void giveBackFreedMemory() {
    try {
        std::thread(giveBackFreedMemoryHere).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the memory stays until the next time.
    }
}

} // namespace toolkit
