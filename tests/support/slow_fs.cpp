/*
 * Starts the slowfs program as a child that mounts a mirror of a folder, and steers it by text
 * lines: commands go out over a socket on its standard input, answers come back through a pipe
 * from its standard output. The constructor waits for "ready", and each command waits for "done",
 * so a setting holds when the call returns. Ending it goes from a polite request to aborting the
 * connection, killing the process and a lazy unmount, so that a held operation cannot block the
 * test for good.
 */
#include "tests/support/slow_fs.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration): posix_spawn wants it.

namespace slowfs {

namespace {

using namespace std::chrono_literals;

const char* const program = SLOWFS_EXECUTABLE;

} // namespace

std::optional<std::string> unavailable() {
    if (std::strlen(program) == 0) {
        return "FUSE unavailable: built without libfuse3 (libfuse3-dev)";
    }
    // Opening the device, rather than checking that it exists, also finds missing rights or a
    // kernel without the driver.
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return std::string("FUSE unavailable: cannot open /dev/fuse: ") + std::strerror(errno);
    }
    close(device);
    // Root mounts directly, while an ordinary user needs the helper program to do it.
    if (geteuid() != 0 && access("/usr/bin/fusermount3", X_OK) != 0) {
        return std::string("FUSE unavailable: no fusermount3");
    }
    return std::nullopt;
}

// The order matters. A new namespace starts with the old one's propagation settings, so without
// the private remount new mounts could still spread back. If unshare fails, the remount must not
// run, as it would change the mounts everyone shares.
bool ownMounts() {
    return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

SlowFs::SlowFs(const std::filesystem::path& source, const std::filesystem::path& mountPoint,
               const std::vector<std::string>& options)
    : mountPoint_(mountPoint) {
    std::error_code exists;
    // An error is not reported here: if the folder cannot be used, the mount fails and the
    // constructor throws below.
    std::filesystem::create_directories(mountPoint, exists);
    // Commands go through a socket, so that one sent after the file system
    // has ended fails instead of raising SIGPIPE.
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    // Close-on-exec keeps the test's ends out of the child, which otherwise would hold its own
    // command socket open and never see the end of input. The copies made by dup2 below do not
    // carry the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.data()) != 0 ||
        pipe2(out.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("slowfs: no pipe");
    }
    std::vector<std::string> arguments{program};
    // Options come as pairs, so {"--name", "usbstick"} makes type() answer "fuse.usbstick". The
    // bound keeps a lone last option from being read past the end.
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
        if (options[i] == "--name") {
            name_ = options[i + 1];
        }
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(source.string());
    arguments.push_back(mountPoint.string());
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which must not change from here until the
    // spawn.
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here so that its death shows: reading then meets the end of
    // output, and sending fails.
    close(in[0]);
    close(out[1]);
    commands_ = in[1];
    output_ = out[0];
    if (spawned != 0) {
        // After a failed spawn the pid has no defined value; -1 makes stop() leave processes
        // alone.
        pid_ = -1;
    }
    if (spawned != 0 || !waitForLine("ready", 5s)) {
        // The destructor does not run when a constructor throws, so the child and the descriptors
        // are dealt with here.
        stop();
        throw std::runtime_error("slowfs did not mount " + mountPoint.string());
    }
}

SlowFs::~SlowFs() {
    stop();
}

namespace {

// The mount table's "major:minor" of the file system mounted there, read
// from the table: asking the file system itself may hang with it.
std::optional<std::string> deviceMountedAt(const std::filesystem::path& mountPoint) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::optional<std::string> device;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string majorMinor;
        std::string root;
        std::string point;
        fields >> id >> parent >> majorMinor >> root >> point;
        // The fields read are id, parent, device, root and mount point: "41 25 0:52 / /tmp/share"
        // gives "0:52" for /tmp/share.
        if (point == mountPoint.string()) {
            device = majorMinor; // the last mount there is the one seen
        }
    }
    return device;
}

// Fails every request the file system has not answered, and every one to
// come, as a dead share does: whatever waits in it, the daemon's own threads
// included, goes on.
void abortConnection(const std::string& majorMinor) {
    // From "0:52" this takes "52", the name of the connection's folder.
    const std::string minor = majorMinor.substr(majorMinor.find(':') + 1);
    std::ofstream("/sys/fs/fuse/connections/" + minor + "/abort") << "1\n";
}

} // namespace

// May be called again: the descriptors and the pid are set to -1 once dealt with, and a second
// call finds nothing to do.
void SlowFs::stop() {
    if (commands_ >= 0) {
        const std::string quit = "quit\n";
        // It may have ended already; then there is nobody to tell.
        [[maybe_unused]] const ssize_t told =
            send(commands_, quit.data(), quit.size(), MSG_NOSIGNAL);
        // Closing the socket is itself the end of input, on which slowfs quits as well.
        close(std::exchange(commands_, -1));
        close(std::exchange(output_, -1));
    }
    if (pid_ <= 0) {
        return;
    }
    if (!reaped(3s)) {
        // The abort comes before SIGKILL, since a thread in an uninterruptible wait on the mount
        // would not act on the signal until its request is answered.
        if (const auto device = deviceMountedAt(mountPoint_)) {
            abortConnection(*device);
        }
        kill(pid_, SIGKILL);
        reaped(3s);
    }
    pid_ = -1;
    // Left only when it had to be killed. A lazy unmount never waits for a
    // process still inside the file system.
    if (mounted()) {
        const pid_t unmounting = fork();
        if (unmounting == 0) {
            execlp("fusermount3", "fusermount3", "-u", "-z", mountPoint_.c_str(), nullptr);
            // _exit keeps the forked copy from running the test program's exit handlers and
            // flushing its buffers a second time.
            _exit(127);
        }
        int status = 0;
        waitpid(unmounting, &status, 0);
    }
}

void SlowFs::command(const std::string& line, std::string* answer) {
    const std::string text = line + "\n";
    if (send(commands_, text.data(), text.size(), MSG_NOSIGNAL) < 0 ||
        !waitForLine("done", 5s, answer)) {
        throw std::runtime_error("slowfs takes no more commands");
    }
}

void SlowFs::delay(const std::string& operation, std::chrono::milliseconds delay) {
    command("delay " + operation + " " + std::to_string(delay.count()));
}

void SlowFs::hang(const std::string& operation) {
    command("hang " + operation);
}

void SlowFs::release() {
    command("release");
}

void SlowFs::release(const std::string& operation) {
    command("release " + operation);
}

void SlowFs::fail(const std::string& operation, int error, int count) {
    // A count of 0 means every later operation: fail("read", 5, 2) fails the next two reads with
    // error 5, fail("read", 5) all of them.
    command("fail " + operation + " " + std::to_string(error) + " " + std::to_string(count));
}

int SlowFs::failed(const std::string& operation) {
    std::string answer;
    command("failed " + operation, &answer);
    int count = 0;
    // The answer is what came before "done", such as "failed 3". An operation name slowfs does not
    // know gives no such line, and the result is -1.
    return std::sscanf(answer.c_str(), "failed %d", &count) == 1 ? count : -1;
}

// Text that arrives after the awaited line is dropped with `seen`. That works because slowfs
// prints "done" last for each command, and the next command is sent only after it.
bool SlowFs::waitForLine(const std::string& line, std::chrono::milliseconds limit,
                         std::string* before) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd answer{output_, POLLIN, 0};
        // The short poll returns to the loop condition at least every 50 ms or so, so silence
        // cannot outlast the limit by much.
        if (poll(&answer, 1, 50) > 0) {
            std::array<char, 64> chunk{};
            const ssize_t got = read(output_, chunk.data(), chunk.size());
            if (got <= 0) {
                return false; // it ended before mounting
            }
            seen.append(chunk.data(), static_cast<std::size_t>(got));
            // The search covers everything read so far, so a line split over two reads is still
            // found.
            if (const std::size_t at = seen.find(line + "\n"); at != std::string::npos) {
                if (before != nullptr) {
                    *before = seen.substr(0, at);
                }
                return true;
            }
        }
    }
    return false;
}

bool SlowFs::reaped(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // With WNOHANG, 0 means still running. Once the child is collected its pid may be reused,
        // which is why stop() then forgets it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A mount point's device differs from its parent's; a dead daemon's mount
// answers ENOTCONN.
bool SlowFs::mounted() const {
    return deviceMountedAt(mountPoint_).has_value();
}

} // namespace slowfs
