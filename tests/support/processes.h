// Child processes that tests start, the environment they get, and running a
// program as another user.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace audiotest {

// Variables set (or replaced) in a child's environment on top of this one's.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// A child started from an argument vector, never through a shell.
class ChildProcess {
public:
    struct Options {
        EnvironmentChanges environment;
        std::filesystem::path standardOutput = "/dev/null";
        std::filesystem::path standardError = "/dev/null";
    };

    explicit ChildProcess(const std::vector<std::string>& arguments, const Options& options);
    ~ChildProcess(); // terminates it if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL after the grace time; returns the wait status.
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    void kill();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Sets variables of this process's environment while it lives, and puts back
// what they were (or removes them) when it goes.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const EnvironmentChanges& changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string output;
    std::string errors; // what it wrote on its standard error
};

// Runs a program to its end and collects its standard output and error.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const EnvironmentChanges& environment = {});

// Root reads any file whatever its mode, so a test of permissions that runs
// as root runs the reader as this user and group ("nobody") instead.
constexpr uid_t otherUserId = 65534;
// The words that start a program as that user, before its own (setpriv: only
// root may switch users).
std::vector<std::string> asOtherUser();

} // namespace audiotest
