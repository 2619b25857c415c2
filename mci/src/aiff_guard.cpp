#include "mci/src/aiff_guard.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace mci::detail {
namespace {

// "FORM", the size of the rest, and "AIFF" or "AIFC".
constexpr std::size_t fileHeaderSize = 12;
// A chunk's name and the size of its data.
constexpr std::size_t chunkHeaderSize = 8;
// The largest size whose chunk, with its header and the pad byte an odd size
// takes, still has a length that 32 bits hold.
constexpr std::uint64_t largestSafeSize = 0xFFFFFFFFULL - chunkHeaderSize - 1;

std::uint32_t bigEndianAt(const std::array<std::uint8_t, 12>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool named(const std::array<std::uint8_t, 12>& bytes, std::size_t at, std::string_view name) {
    return std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

bool AiffChunkCheck::take(std::span<const std::uint8_t> bytes) {
    while (!unsafe_ && followed_ && !bytes.empty()) {
        if (seen_ < nextHeader_) {
            const std::uint64_t skipped =
                std::min<std::uint64_t>(nextHeader_ - seen_, bytes.size());
            seen_ += skipped;
            bytes = bytes.subspan(skipped);
            continue;
        }
        const std::size_t wanted = nextHeader_ == 0 ? fileHeaderSize : chunkHeaderSize;
        const std::size_t taken = std::min(wanted - headerHeld_, bytes.size());
        std::copy_n(bytes.begin(), taken,
                    header_.begin() + static_cast<std::ptrdiff_t>(headerHeld_));
        headerHeld_ += taken;
        bytes = bytes.subspan(taken);
        if (headerHeld_ == wanted) {
            takeHeader();
        }
    }
    return !unsafe_;
}

void AiffChunkCheck::takeHeader() {
    const bool fileHeader = nextHeader_ == 0;
    const std::size_t size = fileHeader ? fileHeaderSize : chunkHeaderSize;
    seen_ += size;
    headerHeld_ = 0;
    if (fileHeader) {
        // Anything else is not AIFF, and the parser refuses it itself.
        followed_ =
            named(header_, 0, "FORM") && (named(header_, 8, "AIFF") || named(header_, 8, "AIFC"));
        nextHeader_ = fileHeaderSize;
        return;
    }
    // The sound is streamed as it comes, whatever its chunk claims; a
    // recording never finished may claim every byte there could be.
    if (named(header_, 0, "SSND")) {
        followed_ = false;
        return;
    }
    const std::uint64_t dataSize = bigEndianAt(header_, 4);
    if (dataSize > largestSafeSize) {
        unsafe_ = true;
        return;
    }
    nextHeader_ = seen_ + dataSize + (dataSize & 1);
}

void AiffChunkCheck::restart() {
    seen_ = 0;
    nextHeader_ = 0;
    headerHeld_ = 0;
    followed_ = true;
    unsafe_ = false;
}

void guardAiffParser(GstBin* /*pipeline*/, GstBin* /*bin*/, GstElement* element,
                     gpointer /*unused*/) {
    guardParserInput(
        element, "aiffparse", ParserReading::pushed,
        []() -> std::unique_ptr<ParserInputCheck> { return std::make_unique<AiffChunkCheck>(); },
        "an AIFF chunk that claims more bytes than its length can hold");
}

} // namespace mci::detail
