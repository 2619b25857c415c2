// A file system made by the test: a FUSE mirror of a folder whose operations
// answer slowly, or not at all, as a network share may (see
// tests/support/slowfs/slowfs.cpp for the commands it takes).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace slowfs {

// Why no FUSE file system can be mounted here, or nothing when one can. An
// ordinary user needs /dev/fuse open to all, which it often is not (nor in a
// container).
std::optional<std::string> unavailable();

// Moves this thread, and the processes and threads it starts from now on,
// into a mount namespace of their own, where the mounts made are seen by
// nobody else: a statfs that takes seconds in a shared mount would slow every
// program on the machine that lists the mounts. Only root can; false when not.
bool ownMounts();

class SlowFs {
public:
    // Mounts the mirror of source on mountPoint (made if missing) with these options
    // ("--delay readdir=100", "--name usbstick"); throws std::runtime_error
    // when it is not mounted within a few seconds.
    SlowFs(const std::filesystem::path& source, const std::filesystem::path& mountPoint,
           const std::vector<std::string>& options = {});
    // Unmounts it, also while an operation is held in it.
    ~SlowFs();
    SlowFs(const SlowFs&) = delete;
    SlowFs& operator=(const SlowFs&) = delete;

    // "delay statfs 3000", "hang readdir", "release"; returns once it holds,
    // with what the file system printed in answer, if asked for.
    void command(const std::string& line, std::string* answer = nullptr);
    // operation: "getattr", "readdir", "open", "read" or "statfs". Each
    // applies to the operations that start after the call.
    void delay(const std::string& operation, std::chrono::milliseconds delay);
    void hang(const std::string& operation);
    // Each later operation of this kind, or the next `count` of them, fails
    // with the error number (0: none), once its delay or hold is over.
    void fail(const std::string& operation, int error, int count = 0);
    // How many operations of this kind have failed so far.
    int failed(const std::string& operation);
    // Lets every held operation go on, and holds none from now on.
    void release();
    // The same for one kind of operation.
    void release(const std::string& operation);
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    // The type the mount table shows for it: "fuse." and its name.
    std::string type() const { return "fuse." + name_; }

private:
    void stop();
    // Reads what the file system prints until that line (which it prints last).
    bool waitForLine(const std::string& line, std::chrono::milliseconds limit,
                     std::string* before = nullptr);
    bool reaped(std::chrono::milliseconds limit);
    bool mounted() const;

    std::filesystem::path mountPoint_;
    std::string name_ = "slowfs";
    pid_t pid_ = -1;
    int commands_ = -1;
    int output_ = -1;
};

} // namespace slowfs
