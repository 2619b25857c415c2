// A FUSE file system of the test's own, mirroring a folder, whose operations
// the test slows down or holds: a slow or hung disk or network share, made to
// order. It needs /dev/fuse, which only root can open on many machines (and
// in CI as an ordinary user), so tests ask fuseUnavailable() first and skip.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fusetest {

// Why no FUSE file system can be mounted here, in one line, or nothing.
std::optional<std::string> fuseUnavailable();

class DelayFs {
public:
    // Mirrors source, read-only, at mountPoint (made if missing). Throws
    // std::runtime_error if the mount does not come up.
    DelayFs(const std::filesystem::path& source, const std::filesystem::path& mountPoint);
    // Unmounts, also while operations are held: they fail at once.
    ~DelayFs();
    DelayFs(const DelayFs&) = delete;
    DelayFs& operator=(const DelayFs&) = delete;

    const std::filesystem::path& mountPoint() const { return mountPoint_; }

    // operation: "getattr", "readdir", "open", "read" or "statfs". Each
    // applies to the operations that start after the call.
    void delay(std::string_view operation, std::chrono::milliseconds delay);
    void hang(std::string_view operation);
    // Lets every held operation go on, and holds none from now on.
    void release();

private:
    void command(const std::string& line);
    // Reads what the daemon prints until that line (which it prints last).
    bool waitForLine(const std::string& line, std::chrono::milliseconds limit);
    bool reaped(std::chrono::milliseconds limit);
    bool mounted() const;
    void stop();

    std::filesystem::path mountPoint_;
    pid_t pid_ = -1;
    int commands_ = -1;
    int output_ = -1;
};

} // namespace fusetest
