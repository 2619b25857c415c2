/*
 * Starts programs with posix_spawnp, follows them by pid and collects their end. Both ChildProcess
 * and runProgram describe the child's descriptors with FileActions and go through spawn, which
 * merges the environment changes into a copy of this process's variables. A ChildProcess runs
 * beside the test, with its state read through reap, while runProgram blocks until the program's
 * output has closed and it has ended. ScopedEnvironment changes this process's own variables,
 * which children started later then inherit.
 */
#include "tests/support/processes.h"

#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace audiotest {
namespace {

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int descriptor, const std::filesystem::path& path, int flags) {
        posix_spawn_file_actions_addopen(&actions_, descriptor, path.c_str(), flags, 0644);
    }
    void duplicate(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // Names are compared whole: a change of HOME drops "HOME=/a" but keeps "HOMEPAGE=b". The
        // new values are added after the loop, so an old value does not stay beside its
        // replacement.
        const auto name = variable.substr(0, variable.find('='));
        const bool replaced = std::ranges::any_of(
            changes, [name](const auto& change) { return change.first == name; });
        if (!replaced) {
            result.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        result.push_back(name);
        result.back().append("=").append(value);
    }
    return result;
}

// The result points into the given strings, which must outlive it unchanged; the null at the end
// marks where the list stops for the spawn call.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

pid_t spawn(const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
            const FileActions& actions) {
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environmentCopy = mergedEnvironment(environment);
    auto argv = pointersTo(argumentCopy);
    auto envp = pointersTo(environmentCopy);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int error =
        posix_spawnp(&pid, argv.front(), actions.get(), nullptr, argv.data(), envp.data());
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(error));
    }
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& options) {
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    // Output is opened first and truncated, errors are appended, so both may name one file, as in
    // PipeWireServer::launch(), without the second open clearing it.
    actions.open(STDOUT_FILENO, options.standardOutput, O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(STDERR_FILENO, options.standardError, O_WRONLY | O_CREAT | O_APPEND);
    pid_ = spawn(arguments, options.environment, actions);
}

ChildProcess::~ChildProcess() {
    if (running()) {
        terminate();
    }
}

bool ChildProcess::reap(int options) {
    // Once collected, the pid may be given to another process, so it is not waited for or
    // signalled again, and status_ keeps the result.
    if (reaped_) {
        return true;
    }
    if (waitpid(pid_, &status_, options) == pid_) {
        reaped_ = true;
    }
    return reaped_;
}

bool ChildProcess::running() {
    return !reap(WNOHANG);
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitUntil([this] { return !running(); }, grace)) {
            ::kill(pid_, SIGKILL);
        }
    }
    // Blocks until a killed child is gone; if the polling above has already collected it, this
    // returns at once.
    reap(0);
    return status_;
}

void ChildProcess::kill() {
    if (running()) {
        ::kill(pid_, SIGKILL);
    }
    reap(0);
}

ScopedEnvironment::ScopedEnvironment(const EnvironmentChanges& changes) {
    for (const auto& [name, value] : changes) {
        const char* before = std::getenv(name.c_str());
        previous_.emplace_back(name, before == nullptr ? std::nullopt
                                                       : std::optional<std::string>(before));
        setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so that a name listed twice ends with its original value: the second entry holds
    // the first change, and the first entry what was there before.
    for (auto entry = previous_.rbegin(); entry != previous_.rend(); ++entry) {
        if (entry->second) {
            setenv(entry->first.c_str(), entry->second->c_str(), 1);
        } else {
            unsetenv(entry->first.c_str());
        }
    }
}

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const EnvironmentChanges& environment) {
    std::array<int, 2> pipeEnds{};
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copy made on the
    // child's standard output does not carry the flag.
    if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    // A file, not a second pipe: a child that fills one pipe while this
    // process waits on the other would never finish.
    const TempDir errorFolder("svirac-stderr");
    const std::filesystem::path errorFile = errorFolder / "stderr";
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.duplicate(pipeEnds[1], STDOUT_FILENO);
    actions.open(STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid = -1;
    try {
        pid = spawn(arguments, environment, actions);
    } catch (...) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw;
    }
    // While this process holds a write end, read would not report the end of the output.
    close(pipeEnds[1]);
    ProgramResult result;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(pipeEnds[0], buffer.data(), buffer.size());
        if (count > 0) {
            result.output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waited for after the output is drained: a child blocked on a full pipe would otherwise not
    // end.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errorFile);
    result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return result;
}

std::vector<std::string> asOtherUser() {
    const std::string id = std::to_string(otherUserId);
    // Without --clear-groups the program could keep root's supplementary groups and still read
    // files through them.
    return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

} // namespace audiotest
