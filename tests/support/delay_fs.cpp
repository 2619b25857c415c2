/*
 * Runs the delayfs program as a child and steers it through two pipes, one to its standard input
 * for commands and one from its standard output for answers. The constructor returns once the
 * child has printed "ready", and each command waits for "done", so a test's next file operation
 * already meets the delay or hold it asked for. Both waits go through waitForLine, and a failed
 * one becomes an exception. The constructor's failure paths and the destructor end in stop(),
 * which takes down the child, the pipes and any mount left over.
 */
#include "tests/support/delay_fs.h"

#include "tests/support/audio_support.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fusetest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* delayFsExecutable = DELAYFS_EXECUTABLE;
constexpr const char* fusermount = "/usr/bin/fusermount3";

struct Pipe {
    int read = -1;
    int write = -1;
};

// Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
// the end of that input from it. The copies made by adddup2 on its standard streams lose the flag
// and stay open.
Pipe makePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return {ends[0], ends[1]};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void duplicate(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

} // namespace

std::optional<std::string> fuseUnavailable() {
    if (std::string_view(delayFsExecutable).empty()) {
        return "FUSE unavailable: delayfs was not built (libfuse3-dev is missing)";
    }
    // fusermount3 opens /dev/fuse as the calling user, so this open fails
    // exactly when a mount would.
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return std::string("FUSE unavailable: cannot open /dev/fuse: ") + std::strerror(errno);
    }
    close(device);
    if (geteuid() != 0 && access(fusermount, X_OK) != 0) {
        return std::string("FUSE unavailable: no ") + fusermount;
    }
    return std::nullopt;
}

DelayFs::DelayFs(const std::filesystem::path& source, const std::filesystem::path& mountPoint)
    : mountPoint_(mountPoint) {
    std::filesystem::create_directories(mountPoint);
    const Pipe input = makePipe();
    const Pipe output = makePipe();
    SpawnActions actions;
    actions.duplicate(input.read, STDIN_FILENO);
    actions.duplicate(output.write, STDOUT_FILENO);
    std::vector<std::string> arguments{delayFsExecutable, source.string(), mountPoint.string()};
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        // These pointers lead into the strings of arguments, which must stay unchanged until
        // posix_spawn returns.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int error =
        posix_spawn(&pid_, delayFsExecutable, actions.get(), nullptr, argv.data(), environ);
    // The child's ends must be closed here: with output.write still open, a read after the child's
    // death would not report the end of its output.
    close(input.read);
    close(output.write);
    commands_ = input.write;
    output_ = output.read;
    if (error != 0) {
        // posix_spawn returns its error instead of setting errno, and pid_ counts for nothing
        // then; -1 makes stop() skip the waiting and killing. The destructor does not run when a
        // constructor throws, hence the call to stop().
        pid_ = -1;
        stop();
        throw std::runtime_error(std::string("cannot start delayfs: ") + std::strerror(error));
    }
    if (!waitForLine("ready", 5s)) {
        stop();
        throw std::runtime_error("delayfs did not mount " + mountPoint.string());
    }
}

DelayFs::~DelayFs() {
    stop();
}

void DelayFs::delay(std::string_view operation, std::chrono::milliseconds delay) {
    // The parameter's type has already turned any unit into milliseconds: delay("read", 2s) sends
    // "delay read 2000".
    command("delay " + std::string(operation) + " " + std::to_string(delay.count()));
}

void DelayFs::hang(std::string_view operation) {
    command("hang " + std::string(operation));
}

void DelayFs::release() {
    command("release");
}

void DelayFs::command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        !waitForLine("done", 5s)) {
        throw std::runtime_error("delayfs does not take commands any more");
    }
}

// The text is gathered in seen because a line may arrive in pieces, such as "rea" and then "dy\n".
// Polling in steps of 50 ms lets the loop notice the limit while the daemon is silent.
bool DelayFs::waitForLine(const std::string& line, std::chrono::milliseconds limit) {
    std::string seen;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd readable{output_, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0) {
            continue;
        }
        std::array<char, 64> buffer{};
        const ssize_t count = read(output_, buffer.data(), buffer.size());
        if (count <= 0) {
            return false; // it ended before it mounted
        }
        seen.append(buffer.data(), static_cast<std::size_t>(count));
        if (seen.find(line + "\n") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Once this returns true the child has been collected and its number may be reused, so pid_ must
// not be signalled or waited for again.
bool DelayFs::reaped(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A mount point lies on another device than its parent; a dead daemon's
// mount answers ENOTCONN.
bool DelayFs::mounted() const {
    struct stat parent {};
    struct stat point {};
    if (stat(mountPoint_.parent_path().c_str(), &parent) != 0) {
        return false;
    }
    if (stat(mountPoint_.c_str(), &point) != 0) {
        return errno == ENOTCONN;
    }
    return parent.st_dev != point.st_dev;
}

// "quit" (or the end of its input) makes the daemon unmount and free every
// held caller; a daemon that does not go is killed, and its mount detached.
void DelayFs::stop() {
    // Each member is reset once dealt with, so a second call finds no pipe or process to end.
    if (commands_ >= 0) {
        const std::string quit = "quit\n";
        [[maybe_unused]] const ssize_t written = write(commands_, quit.data(), quit.size());
        close(commands_);
        commands_ = -1;
    }
    // The test for a positive pid_ matters: to waitpid, -1 means any child, and to kill, every
    // process it may signal.
    if (pid_ > 0 && !reaped(3s)) {
        kill(pid_, SIGKILL);
        reaped(3s);
    }
    pid_ = -1;
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    // Asked only after the wait for the daemon, since a stat of the mount point would itself hang
    // on a held "getattr". With -z the mount is detached even while files on it are in use.
    if (mounted()) {
        audiotest::runProgram({fusermount, "-u", "-z", mountPoint_.string()});
    }
}

} // namespace fusetest
