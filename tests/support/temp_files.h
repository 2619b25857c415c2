// Temporary folders for what a test writes and the player reads, and the
// plain files put in them or read back from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace audiotest {

// A fresh folder under the system's temporary folder, removed with all it
// holds when this goes away.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "svirac");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeTextFile(const std::filesystem::path& file, std::string_view text);

// The whole of a file, such as a program's log; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace audiotest
