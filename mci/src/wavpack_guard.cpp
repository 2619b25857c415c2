/*
 * Looks for block markers at every offset of a stream that arrives in pieces, and walks each
 * block's sub-block headers; a channel info of size -1 turns the stream down. Offsets count from
 * the stream's start or the last restart(), while held_ keeps just the tail still needed. take()
 * appends, finds, walks and then forgets, in that order, because at() can read only bytes that are
 * still held.
 */
#include "mci/src/wavpack_guard.h"

#include <algorithm>
#include <array>
#include <memory>

namespace mci::detail {
namespace {

constexpr std::array<std::uint8_t, 4> marker{'w', 'v', 'p', 'k'};
// The marker and the block's size, which counts from after it.
constexpr std::uint64_t blockSizeEnd = 8;
constexpr std::uint64_t blockHeaderSize = 32;
constexpr std::uint8_t largeSize = 0x80;
constexpr std::uint8_t oddSize = 0x40;
constexpr std::uint8_t kindMask = 0x3f;
constexpr std::uint8_t channelInfo = 0x0d;
// A real stream's blocks follow one another, so that few markers are ever
// open at once; a stream that opens many is a file made to be slow to check.
constexpr std::size_t mostOpenBlocks = 64;

} // namespace

// A refusal lasts until restart(): later pieces are turned down without being stored.
bool WavpackBlockCheck::take(std::span<const std::uint8_t> bytes) {
    if (unsafe_) {
        return false;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    seen_ += bytes.size();
    findBlocks();
    if (blocks_.size() > mostOpenBlocks) {
        unsafe_ = true;
        return false;
    }
    for (Block& block : blocks_) {
        if (!walk(block)) {
            unsafe_ = true;
            return false;
        }
    }
    std::erase_if(blocks_, [](const Block& block) { return block.nextHeader >= block.end; });
    forgetWhatNoBlockNeeds();
    return true;
}

void WavpackBlockCheck::restart() {
    held_.clear();
    heldFrom_ = 0;
    seen_ = 0;
    markersFrom_ = 0;
    blocks_.clear();
    unsafe_ = false;
}

void WavpackBlockCheck::findBlocks() {
    // Up to seven trailing bytes wait for the next piece, since a marker and its size field take
    // eight; the search resumes at markersFrom_.
    for (; markersFrom_ + blockSizeEnd <= seen_; ++markersFrom_) {
        const auto start = held_.begin() + static_cast<std::ptrdiff_t>(markersFrom_ - heldFrom_);
        if (!std::equal(marker.begin(), marker.end(), start)) {
            continue;
        }
        std::uint64_t size = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            size |= std::uint64_t{at(markersFrom_ + marker.size() + i)} << (8 * i);
        }
        // A size of 24 or less leaves no room for sub-blocks: a marker at offset 100 with size 24
        // gives 132 for both, and take() drops the block.
        blocks_.push_back({markersFrom_ + blockHeaderSize, markersFrom_ + blockSizeEnd + size});
    }
}

bool WavpackBlockCheck::walk(Block& block) const {
    while (block.nextHeader < block.end) {
        const std::uint64_t header = block.nextHeader;
        // While the header is incomplete nextHeader stays put, so the next piece resumes at this
        // id byte.
        if (header + 2 > seen_) {
            return true;
        }
        const std::uint8_t id = at(header);
        std::int64_t size = at(header + 1);
        std::uint64_t headerSize = 2;
        if ((id & largeSize) != 0) {
            if (header + 4 > seen_) {
                return true;
            }
            size += (std::int64_t{at(header + 2)} | std::int64_t{at(header + 3)} << 8) << 8;
            headerSize = 4;
        }
        // The size counts 16-bit words, and the odd mark takes one byte off: 3 words marked odd
        // are 5 bytes, stepped over as 6. Id 0x4d with size 0 comes to -1 and is refused.
        size <<= 1;
        if ((id & oddSize) != 0) {
            --size;
        }
        if (size < 0 && (id & kindMask) == channelInfo) {
            return false;
        }
        // As the parser steps: a size of -1 takes no data.
        block.nextHeader = header + headerSize + static_cast<std::uint64_t>(size + (size & 1));
    }
    return true;
}

void WavpackBlockCheck::forgetWhatNoBlockNeeds() {
    std::uint64_t needed = std::min(markersFrom_, seen_);
    for (const Block& block : blocks_) {
        // A next header may lie past seen_, in data yet to come; the start of the unsearched tail
        // is then the lower limit.
        needed = std::min(needed, block.nextHeader);
    }
    if (needed > heldFrom_) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(needed - heldFrom_));
        heldFrom_ = needed;
    }
}

void guardWavpackParser(GstBin* /*pipeline*/, GstBin* /*bin*/, GstElement* element,
                        gpointer /*unused*/) {
    guardParserInput(
        element, "wavpackparse", ParserReading::pushedOrPulled,
        []() -> std::unique_ptr<ParserInputCheck> { return std::make_unique<WavpackBlockCheck>(); },
        "a WavPack block with a sub-block of no size that claims an odd one");
}

} // namespace mci::detail
