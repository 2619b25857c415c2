// GStreamer's WavPack parser (wavpackparse, 1.22) reads a block's
// channel-info sub-block with a reader as long as the sub-block says, and a
// sub-block of size zero marked odd says -1: the parser then reads memory
// until the program crashes. A damaged file, or any file found by its
// content to start like WavPack, can hold such a block.
#pragma once

#include "mci/src/parser_guard.h"

#include <cstdint>
#include <gst/gst.h>
#include <span>
#include <vector>

namespace mci::detail {

// Follows a byte stream as the parser would read it: every "wvpk" marker may
// start a block (the parser looks for one at any offset once it lost its
// place), and each block's sub-block headers are walked as they come.
class WavpackBlockCheck final : public ParserInputCheck {
public:
    bool take(std::span<const std::uint8_t> bytes) override;
    void restart() override;

private:
    struct Block {
        std::uint64_t nextHeader = 0;
        std::uint64_t end = 0;
    };

    void findBlocks();
    // False when the block holds an unsafe sub-block; moves its next header
    // on as far as the bytes so far reach.
    bool walk(Block& block) const;
    std::uint8_t at(std::uint64_t offset) const { return held_[offset - heldFrom_]; }
    void forgetWhatNoBlockNeeds();

    std::vector<std::uint8_t> held_; // bytes [heldFrom_, seen_)
    std::uint64_t heldFrom_ = 0;
    std::uint64_t seen_ = 0;
    std::uint64_t markersFrom_ = 0;
    std::vector<Block> blocks_;
    bool unsafe_ = false;
};

// For the pipeline's deep-element-added signal: puts the check in front of
// every wavpackparse.
void guardWavpackParser(GstBin* pipeline, GstBin* bin, GstElement* element, gpointer unused);

} // namespace mci::detail
