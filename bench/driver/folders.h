// Folders the figures make: memory-backed scratch space and folders of many
// empty files.
#pragma once

#include <filesystem>

namespace bench {

// A fresh folder in memory-backed space (so that figures weigh the programs,
// not the disk), removed with all it holds when this goes away.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Empty files named "track N.mp3", made in a shuffled order so that the
// folder's own order is not already sorted.
void fillFolder(const std::filesystem::path& folder, int count);

// "10k", "1M".
std::string sizeName(int count);

} // namespace bench
