// What is kept of an ID3v2 tag in front of a sound, on arbitrary bytes as the
// start of the file: it must never crash or read outside the tag, and what it
// keeps is a tag of its own. The file goes on with zeros as far as its tag
// says it reaches, so that a few bytes make a tag larger than any frame kept,
// whose frames are walked rather than kept whole.
#include "fuzz/fuzz_support.h"
#include "mci/src/id3v2_tag.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using fuzz::require;

constexpr std::size_t headerSize = 10;

std::uint64_t syncsafe(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 7U) | byte;
    }
    return value;
}

void checkKept(const std::vector<std::uint8_t>& file, std::uint64_t length,
               const std::vector<std::uint8_t>& kept) {
    if (kept.empty()) {
        return;
    }
    require(kept.size() <= length, "no more is kept than the tag holds");
    require(mci::detail::id3v2TagLength(kept) == kept.size(),
            "what is kept reads as a tag of exactly its own size");
    require(std::equal(kept.begin(), kept.begin() + 5, file.begin()),
            "the tag keeps the version it had");
    if (kept.size() == length) {
        require(std::equal(kept.begin(), kept.end(), file.begin()),
                "a tag kept whole is the file's tag");
        return;
    }
    require(syncsafe(std::span(kept).subspan(6, 4)) + headerSize == kept.size(),
            "a tag of kept frames has no footer");
    require(kept.size() > headerSize, "a tag of kept frames keeps some");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Tags of a few hundred kilobytes at most: larger ones are walked alike.
    constexpr std::uint64_t longestTag = std::uint64_t{1} << 19U;
    const std::uint64_t length = mci::detail::id3v2TagLength(std::span(data, size));
    if (length == 0 || length > longestTag) {
        return 0;
    }
    std::vector<std::uint8_t> file(data, data + size);
    file.resize(std::max<std::size_t>(size, static_cast<std::size_t>(length)), 0);
    const auto read = [&file, length](std::uint64_t offset, std::size_t wanted) {
        require(offset + wanted <= length, "nothing after the tag is read");
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(wanted));
    };
    checkKept(file, length, mci::detail::keptTag(length, read));
    return 0;
}
