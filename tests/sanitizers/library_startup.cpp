// Linked into every program of a sanitizer build. Shared libraries run their
// constructors once, while the program loads, and GLib's keeps memory there
// that it later drops on purpose: its first quark table, replaced when the
// table grows, stays readable to lock-free lookups. A leak report of it shows
// only "malloc < g_malloc", because the libraries have no frame pointers for
// the fast unwinder, so no suppression could tell it from a real leak of ours.
// Instead, leak recording is off from before the first library constructor
// until before the program's own first constructor.
#include <sanitizer/lsan_interface.h>

namespace {

void suspendLeakRecording() {
    __lsan_disable();
}

// The dynamic loader runs the program's pre-initialisers before the
// constructors of the libraries it loads with it.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const suspendBeforeLibraries)() = suspendLeakRecording;

// The program's own constructors run after every library's.
[[gnu::constructor(101)]] void resumeLeakRecording() {
    __lsan_enable();
}

} // namespace
