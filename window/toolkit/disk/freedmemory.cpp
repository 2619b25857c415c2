#include "window/toolkit/disk/freedmemory.h"

#include "window/toolkit/disk/background.h"

#include <malloc.h>

namespace toolkit {

void giveBackFreedMemoryHere() {
    malloc_trim(0);
}

// No thread to be had: the memory stays until the next time.
void giveBackFreedMemory() {
    startInTheBackground(giveBackFreedMemoryHere);
}

} // namespace toolkit
