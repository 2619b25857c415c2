// The check in front of the WavPack parser: a block with a channel-info
// sub-block whose size reads as -1 is refused however the stream is cut into
// buffers, and real WavPack streams pass.
#include "mci/src/wavpack_guard.h"
#include "tests/support/case_name.h"
#include "tests/support/parser_check_cases.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using mci::detail::WavpackBlockCheck;
using parsercheck::Bytes;
using parsercheck::passesInPiecesOf;
using parsercheck::StreamCase;

void appendLittleEndian(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte goes first, so 38 becomes 26 00 00 00 in hex.
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A block: its 32-byte header, then the given sub-blocks.
Bytes block(const Bytes& subBlocks) {
    Bytes bytes{'w', 'v', 'p', 'k'};
    // The size field doesn't count the marker or itself, so the header contributes 32 - 8 = 24.
    // With the 14 bytes of soundSubBlocks it holds 38, and the whole block is 46 bytes long.
    appendLittleEndian(bytes, static_cast<std::uint32_t>(24 + subBlocks.size()));
    // Zeros fill the header from byte 8 to byte 31. This has to come before the insert, so that
    // the sub-blocks start at offset 32.
    bytes.resize(32, 0);
    bytes.insert(bytes.end(), subBlocks.begin(), subBlocks.end());
    return bytes;
}

// A bitstream sub-block of four bytes and a channel-info one of six, as an
// encoder writes them.
const Bytes soundSubBlocks{0x0a, 0x02, 1, 2, 3, 4, 0x0d, 0x03, 2, 0, 3, 0, 0, 0};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

class Streams : public testing::TestWithParam<StreamCase> {};

// The expected verdict belongs to the stream alone, so one value of safe must hold for every piece
// size tried.
TEST_P(Streams, AreJudgedAlikeHoweverTheyAreCut) {
    const StreamCase& c = GetParam();
    for (const std::size_t piece : parsercheck::pieceSizes(c.stream)) {
        EXPECT_EQ(passesInPiecesOf<WavpackBlockCheck>(c.stream, piece), c.safe)
            << "in pieces of " << piece;
    }
}

// A sub-block's size byte counts two-byte words, and the 0x40 bit in its id takes one byte off. So
// 0x4d, 0x00 is channel info (0x0d) of 2 * 0 - 1 = -1 bytes. 0xcd adds the 0x80 bit, which widens
// the size to three bytes. In the nested case 0x14 words are 40 bytes: an inner block of 32 + 4,
// then four zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, Streams,
    testing::Values(
        StreamCase{"blocks of sound", joined({block(soundSubBlocks), block(soundSubBlocks)}), true},
        StreamCase{"channel info of size minus one",
                   joined({block(soundSubBlocks), block({0x4d, 0x00, 1, 2, 3, 4})}), false},
        StreamCase{"channel info of size minus one in the long form",
                   block({0x0a, 0x02, 1, 2, 3, 4, 0xcd, 0x00, 0x00, 0x00}), false},
        // The parser looks for a marker anywhere once it has lost its place.
        StreamCase{"a block inside another's data",
                   block(joined({{0x0a, 0x14}, block({0x4d, 0x00, 0, 0}), {0, 0, 0, 0}})), false},
        StreamCase{"another kind of sub-block of size minus one",
                   block({0x4a, 0x00, 0x0a, 0x02, 1, 2, 3, 4}), true},
        StreamCase{"a sub-block beyond the block's end",
                   joined({block(soundSubBlocks), {0x4d, 0x00}}), true},
        StreamCase{"markers opening many blocks at once",
                   [] {
                       Bytes bytes;
                       for (int i = 0; i < 100; ++i) {
                           // Each header claims 0x0fffffff bytes, far more than the 800 in the
                           // stream, so no block ends before the next marker opens another.
                           // Refusal is expected here without any channel info.
                           bytes.insert(bytes.end(), {'w', 'v', 'p', 'k', 0xff, 0xff, 0xff, 0x0f});
                       }
                       return bytes;
                   }(),
                   false}),
    [](const auto& info) { return testnames::caseName(info.param.what); });

TEST(WavpackBlockCheck, AStreamStartedAgainIsJudgedAfresh) {
    WavpackBlockCheck check;
    EXPECT_FALSE(check.take(block({0x4d, 0x00})));
    // This same block passes after restart(), so the refusal here can only come from state kept
    // since the first take().
    EXPECT_FALSE(check.take(block(soundSubBlocks))) << "once refused, the stream stays refused";
    check.restart();
    EXPECT_TRUE(check.take(block(soundSubBlocks)));
}

TEST(WavpackBlockCheck, PassesWhatTheEncoderWrites) {
    if (!audiotest::canWrite(audiotest::Format::wavPack)) {
        GTEST_SKIP() << "no WavPack encoder (gstreamer1.0-plugins-good)";
    }
    const audiotest::TempDir folder("svirac-wavpack");
    const auto file = folder.path() / "tone.wv";
    audiotest::writeTone(file, audiotest::Format::wavPack, 440.0, 3.0);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty or stunted file could pass the loop below without proving anything.
    ASSERT_GT(stream.size(), 1000U);
    // Single bytes split every marker and size field, while the last size hands over the stream
    // whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, stream.size()}) {
        EXPECT_TRUE(passesInPiecesOf<WavpackBlockCheck>(stream, piece)) << "in pieces of " << piece;
    }
}

} // namespace
