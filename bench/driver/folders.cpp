/*
 * Makes and removes the scratch folders in which the figures build their big folders, and fills
 * those with empty files.
 */
#include "bench/driver/folders.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

std::filesystem::path scratchRoot() {
    const std::filesystem::path shm = "/dev/shm";
    // Systems without /dev/shm use the ordinary temporary directory, which may be on a disk.
    return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

} // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (scratchRoot() / "svirac-bench-folders-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, which
    // then holds the path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failures without throwing, which would end the program
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void fillFolder(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directory(folder);
    std::vector<int> numbers(static_cast<std::size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 1);
    // The fixed seed gives the same order on each run with the same library.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(12345));
    for (const int number : numbers) {
        const auto file = folder / ("track " + std::to_string(number) + ".mp3");
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            throw std::runtime_error("cannot make " + file.string());
        }
        ::close(descriptor);
    }
}

std::string sizeName(int count) {
    // Whole division drops the rest: 1,500,000 gives "1M".
    return count >= 1000000 ? std::to_string(count / 1000000) + "M"
                            : std::to_string(count / 1000) + "k";
}

} // namespace bench
