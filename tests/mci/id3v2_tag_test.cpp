// What is kept of an ID3v2 tag in front of a sound: its frames of words,
// without the large ones, in a tag that id3demux reads as it reads the whole,
// and no more of the file read than the frames' headers.
#include "mci/src/id3v2_tag.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using mci::detail::keptTag;

using namespace std::string_literals;

constexpr std::size_t picture = 100'000; // larger than any frame kept

std::string bigEndian(std::size_t value, std::size_t bytes, unsigned bitsPerByte) {
    std::string text;
    for (std::size_t i = bytes; i-- > 0;) {
        text += static_cast<char>((value >> (i * bitsPerByte)) & ((1U << bitsPerByte) - 1U));
    }
    return text;
}

std::string header(int version, unsigned flags, std::size_t size) {
    return "ID3"s + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           bigEndian(size, 4, 7);
}

// A frame as version 2 (three-letter ids), 3 (plain sizes) or 4 (syncsafe
// sizes) writes it.
std::string frame(int version, const std::string& id, const std::string& content) {
    if (version == 2) {
        return id + bigEndian(content.size(), 3, 8) + content;
    }
    return id + bigEndian(content.size(), 4, version == 4 ? 7 : 8) + "\0\0"s + content;
}

std::string text(int version, const std::string& words) {
    return frame(version, version == 2 ? "TT2" : "TIT2", "\0"s + words);
}

std::string cover(int version, std::size_t size = picture) {
    return frame(version, version == 2 ? "PIC" : "APIC", std::string(size, '\xAB'));
}

struct TagCase {
    std::string name;
    std::string file;     // the tag and what follows it
    std::string expected; // what is kept
};

void PrintTo(const TagCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// A tag whose body is these frames, then padding.
std::string tag(int version, unsigned flags, const std::string& frames, std::size_t padding = 0) {
    return header(version, flags, frames.size() + padding) + frames + std::string(padding, '\0');
}

const std::string sound = "\xFF\xFB\x90\x00 the sound"s;

std::vector<TagCase> cases() {
    const std::string title4 = text(4, "Evening");
    const std::string artist4 = frame(4, "TPE1", "\0Svirac"s);
    const std::string extended4 = bigEndian(6, 4, 7) + "\x01\x00"s;
    const std::string extended3 = bigEndian(6, 4, 8) + std::string(6, '\0');
    const std::string footer = "3DI\x04\x00\x10"s + bigEndian(title4.size() + picture + 10, 4, 7);
    return {
        {"SmallTagKeptWhole", tag(4, 0, cover(4, 1000) + title4, 50) + sound,
         tag(4, 0, cover(4, 1000) + title4, 50)},
        {"LargePictureLeftOutVersion4", tag(4, 0, cover(4) + title4 + artist4) + sound,
         tag(4, 0, title4 + artist4)},
        {"LargePictureLeftOutVersion3", tag(3, 0, text(3, "Evening") + cover(3)) + sound,
         tag(3, 0, text(3, "Evening"))},
        {"LargePictureLeftOutVersion2", tag(2, 0, cover(2) + text(2, "Evening")) + sound,
         tag(2, 0, text(2, "Evening"))},
        {"ExtendedHeaderLeftOutVersion4",
         header(4, 0x40, extended4.size() + picture + 10 + title4.size()) + extended4 + cover(4) +
             title4 + sound,
         tag(4, 0, title4)},
        {"ExtendedHeaderLeftOutVersion3",
         header(3, 0x40, extended3.size() + picture + 10 + text(3, "x").size()) + extended3 +
             cover(3) + text(3, "x") + sound,
         tag(3, 0, text(3, "x"))},
        {"FooterLeftOut", tag(4, 0x10, cover(4) + title4) + footer + sound, tag(4, 0, title4)},
        {"UnsynchronisedFlagKeptVersion4", tag(4, 0x80, cover(4) + title4) + sound,
         tag(4, 0x80, title4)},
        {"PaddingEndsTheFrames", tag(4, 0, title4 + cover(4), 2000) + sound, tag(4, 0, title4)},
        {"FrameLongerThanTheTagEndsThem",
         header(4, 0, title4.size() + picture) + title4 + "TPE1" + bigEndian(picture * 2, 4, 7) +
             "\0\0"s + std::string(picture - 10, 'x') + sound,
         tag(4, 0, title4)},
        // Frames cannot be told apart without undoing the unsynchronisation.
        {"WholeTagUnsynchronisedVersion3", tag(3, 0x80, cover(3) + text(3, "x")) + sound, ""},
        {"CompressedVersion2", tag(2, 0x40, cover(2) + text(2, "x")) + sound, ""},
        {"NothingButLargeFrames", tag(4, 0, cover(4) + cover(4)) + sound, ""},
        // A size of 384 written as a plain number: where the tag ends is unsure.
        {"SizeNotSyncsafe",
         "ID3\x03\x00\x00\x00\x00\x01\x80"s + text(3, "x") +
             std::string(384 - text(3, "x").size(), '\0') + sound,
         ""},
    };
}

class KeptTag : public testing::TestWithParam<TagCase> {};

TEST_P(KeptTag, HoldsTheFramesOfWordsAndReadsOnlyTheirHeadersBesides) {
    const TagCase& testCase = GetParam();
    const std::vector<std::uint8_t> file(testCase.file.begin(), testCase.file.end());
    std::size_t bytesRead = 0;
    const auto read = [&](std::uint64_t offset, std::size_t size) {
        const std::size_t from = std::min<std::size_t>(offset, file.size());
        const std::size_t to = std::min<std::size_t>(from + size, file.size());
        bytesRead += to - from;
        return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(from),
                                         file.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const std::uint64_t length = mci::detail::id3v2TagLength(file);
    ASSERT_GT(length, 0U);
    ASSERT_LE(length, file.size());

    const std::vector<std::uint8_t> kept = keptTag(length, read);

    EXPECT_EQ(std::string(kept.begin(), kept.end()), testCase.expected);
    EXPECT_LT(bytesRead, picture) << "a picture was read";
}

// GStreamer's tag demuxer reads a size that is not syncsafe as a plain number
// (and adds header and footer to it in 32 bits), so the engine skips as much.
TEST(Id3v2TagLength, ReadsASizeThatIsNotSyncsafeAsAPlainNumber) {
    const std::string nearlyFourGiB = "ID3\x03\x4f\x10\xff\xff\xff\xed"s;
    const std::vector<std::uint8_t> bytes(nearlyFourGiB.begin(), nearlyFourGiB.end());
    EXPECT_EQ(mci::detail::id3v2TagLength(bytes), std::uint64_t{10} + 0xffffffedU + 10U);
}

INSTANTIATE_TEST_SUITE_P(Tags, KeptTag, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
