// GStreamer's AIFF parser (aiffparse, 1.22), given a stream rather than
// reading the file itself (as content detection gives it one), waits for a
// chunk's size plus its eight-byte header to have come, in 32 bits: a chunk
// that claims 0xFFFFFFF8 bytes or more wraps round to a few, and the parser
// reads that chunk from memory it has not got; it logs criticals, and now
// and then the program crashes. A damaged AIFF can claim that in any chunk
// before its sound.
#pragma once

#include "mci/src/parser_guard.h"

#include <array>
#include <cstdint>
#include <gst/gst.h>
#include <span>

namespace mci::detail {

// Follows the chunks of an AIFF or AIFF-C stream from its start to its
// sound chunk, which the parser streams rather than waits for.
class AiffChunkCheck final : public ParserInputCheck {
public:
    bool take(std::span<const std::uint8_t> bytes) override;
    void restart() override;

private:
    std::uint64_t seen_ = 0;
    // Where the next chunk's header starts; 0 until the file's header is read.
    std::uint64_t nextHeader_ = 0;
    std::array<std::uint8_t, 12> header_{};
    std::size_t headerHeld_ = 0;
    bool followed_ = true; // false once there is nothing more to check
    bool unsafe_ = false;

    void takeHeader();
};

// For the pipeline's deep-element-added signal: puts the check in front of
// every aiffparse.
void guardAiffParser(GstBin* pipeline, GstBin* bin, GstElement* element, gpointer unused);

} // namespace mci::detail
