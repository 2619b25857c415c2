// A test program that aborts or crashes outside the sanitizers' view (a
// library's assertion, a fatal Qt or GLib message) says where, on its
// standard error, before it ends as it would have: CTest's log then shows
// the stack beside the test's name. AddressSanitizer keeps the segmentation
// faults it reports itself.
#include <array>
#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr int deepest = 64;

void writeStack(int signal) {
    constexpr char heading[] = "\n*** the test program ends on a signal; its stack:\n";
    // Nothing could be done here about a heading that could not be written.
    const ssize_t written = write(STDERR_FILENO, heading, sizeof heading - 1);
    static_cast<void>(written);
    std::array<void*, deepest> frames{};
    const int depth = backtrace(frames.data(), deepest);
    backtrace_symbols_fd(frames.data(), depth, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void handle(int signal) {
    struct sigaction action {};
    action.sa_handler = writeStack;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

[[maybe_unused]] const bool installed = [] {
    // The first backtrace loads the unwinder, which a signal handler may not.
    std::array<void*, 1> warmUp{};
    backtrace(warmUp.data(), 1);
    handle(SIGABRT);
    handle(SIGBUS);
#if !defined(__SANITIZE_ADDRESS__)
    handle(SIGSEGV);
    handle(SIGFPE);
#endif
    return true;
}();

} // namespace
