// A program with one fault of each kind the sanitizer build must catch, so
// that a build whose sanitizers are silently off, or whose leak recording
// never resumes after library_startup.cpp, fails its tests.
//   sanitizer_canary leak|overflow|undefined
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Volatile, so the compiler can neither drop the allocations nor keep their
// addresses anywhere the leak check would find them.
void* volatile lastAllocation = nullptr;

[[gnu::noinline]] void leak() {
    lastAllocation = std::make_unique<char[]>(1337).release();
    lastAllocation = nullptr;
}

[[gnu::noinline]] int readPastTheEnd(int elements) {
    const auto values = std::make_unique<int[]>(static_cast<std::size_t>(elements));
    return values[static_cast<std::size_t>(elements)];
}

[[gnu::noinline]] int overflowSigned(int value) {
    return value + 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view fault = argc == 2 ? argv[1] : "";
    if (fault == "leak") {
        leak();
        return 0;
    }
    if (fault == "overflow") {
        return readPastTheEnd(argc + 2);
    }
    if (fault == "undefined") {
        return overflowSigned(argc + 0x7ffffffd) == 0 ? 1 : 0;
    }
    std::fprintf(stderr, "usage: sanitizer_canary leak|overflow|undefined\n");
    return 2;
}
