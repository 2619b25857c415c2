#include "mci/src/id3v2_tag.h"

#include <algorithm>

namespace mci::detail {
namespace {

constexpr std::size_t headerSize = 10;
constexpr unsigned unsynchronised = 0x80;
constexpr unsigned extendedHeaderOrCompressed = 0x40;
constexpr unsigned hasFooter = 0x10;
// Enough for every tag a tagger writes; a tag of thousands of frames is
// rather a file built to be slow to open.
constexpr int mostFramesWalked = 1024;
constexpr std::size_t mostBytesKept = std::size_t{1} << 20U;

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, unsigned bitsPerByte) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << bitsPerByte) | byte;
    }
    return value;
}

bool isSyncsafe(std::span<const std::uint8_t> bytes) {
    return std::ranges::none_of(bytes, [](std::uint8_t byte) { return (byte & 0x80U) != 0; });
}

void appendSyncsafe(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) {
        bytes.push_back(static_cast<std::uint8_t>((value >> static_cast<unsigned>(shift)) & 0x7FU));
    }
}

// How the frames of a version are laid out.
struct FrameLayout {
    std::size_t idSize;
    std::size_t headerSize;
    bool syncsafeSizes;
};

FrameLayout layoutOf(std::uint8_t version) {
    if (version == 2) {
        return {3, 6, false};
    }
    return {4, 10, version >= 4};
}

bool isFrameId(std::span<const std::uint8_t> id) {
    return std::ranges::all_of(
        id, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Where the first frame starts: after the header and any extended header,
// whose size version 3 counts without its own four bytes.
std::uint64_t firstFrameAt(std::span<const std::uint8_t> header, const ReadAt& read) {
    if ((header[5] & extendedHeaderOrCompressed) == 0) {
        return headerSize;
    }
    const std::vector<std::uint8_t> size = read(headerSize, 4);
    if (size.size() < 4) {
        return 0;
    }
    if (header[3] == 3) {
        return headerSize + 4 + bigEndian(size, 8);
    }
    return isSyncsafe(size) ? headerSize + bigEndian(size, 7) : 0;
}

// The frames of the tag's body [from, end) that are kept, one after another.
std::vector<std::uint8_t> keptFrames(std::uint64_t from, std::uint64_t end,
                                     const FrameLayout& layout, const ReadAt& read) {
    std::vector<std::uint8_t> kept;
    std::uint64_t at = from;
    for (int walked = 0; walked < mostFramesWalked && at + layout.headerSize <= end; ++walked) {
        const std::vector<std::uint8_t> header = read(at, layout.headerSize);
        if (header.size() < layout.headerSize ||
            !isFrameId(std::span(header).first(layout.idSize))) {
            break; // padding, or the end of what reads as frames
        }
        const auto sizeBytes = std::span(header).subspan(layout.idSize, layout.idSize);
        if (layout.syncsafeSizes && !isSyncsafe(sizeBytes)) {
            break;
        }
        const std::uint64_t size = bigEndian(sizeBytes, layout.syncsafeSizes ? 7 : 8);
        const std::uint64_t frameEnd = at + layout.headerSize + size;
        if (frameEnd > end) {
            break;
        }
        if (size <= largestKeptFrame && kept.size() + layout.headerSize + size <= mostBytesKept) {
            const std::vector<std::uint8_t> frame =
                read(at, static_cast<std::size_t>(layout.headerSize + size));
            if (frame.size() < layout.headerSize + size) {
                break;
            }
            kept.insert(kept.end(), frame.begin(), frame.end());
        }
        at = frameEnd;
    }
    return kept;
}

} // namespace

std::uint64_t id3v2TagLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < headerSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3' ||
        bytes[3] == 0xFF || bytes[4] == 0xFF) {
        return 0;
    }
    const auto size = bytes.subspan(6, 4);
    // A size that is not syncsafe is read as a plain number, as GStreamer's
    // tag demuxer reads it, so that what the demuxer would take for the tag
    // is never handed to it: the demuxer adds the header and footer to such
    // a size in 32 bits, and a size near 4 GiB overflows and aborts it.
    const std::uint64_t body = isSyncsafe(size) ? bigEndian(size, 7) : bigEndian(size, 8);
    const bool footer = (bytes[5] & hasFooter) != 0;
    return headerSize + body + (footer ? headerSize : 0);
}

std::vector<std::uint8_t> keptTag(std::uint64_t tagLength, const ReadAt& read) {
    const std::vector<std::uint8_t> header = read(0, headerSize);
    if (id3v2TagLength(header) != tagLength) {
        return {};
    }
    // A tag whose size is not syncsafe says nothing sure of where it ends:
    // its frames cannot be told apart from what follows, and the demuxer
    // that read it whole would read its size otherwise than it says.
    if (!isSyncsafe(std::span(header).subspan(6, 4))) {
        return {};
    }
    if (tagLength <= headerSize + largestKeptFrame) {
        std::vector<std::uint8_t> whole = read(0, static_cast<std::size_t>(tagLength));
        return whole.size() == tagLength ? whole : std::vector<std::uint8_t>{};
    }
    const std::uint8_t version = header[3];
    const unsigned flags = header[5];
    const bool wholeTagUnsynchronised = version < 4 && (flags & unsynchronised) != 0;
    const bool compressed = version == 2 && (flags & extendedHeaderOrCompressed) != 0;
    if (version < 2 || version > 4 || wholeTagUnsynchronised || compressed) {
        return {};
    }
    const std::uint64_t bodyEnd = headerSize + bigEndian(std::span(header).subspan(6, 4), 7);
    const std::uint64_t first = firstFrameAt(header, read);
    if (first == 0 || first >= bodyEnd) {
        return {};
    }
    const std::vector<std::uint8_t> frames = keptFrames(first, bodyEnd, layoutOf(version), read);
    if (frames.empty()) {
        return {};
    }
    // The same version and flags, without the extended header (whose checksum
    // no longer holds) and without a footer.
    std::vector<std::uint8_t> tag(header.begin(), header.begin() + 5);
    tag.push_back(static_cast<std::uint8_t>(flags & ~(extendedHeaderOrCompressed | hasFooter)));
    appendSyncsafe(tag, frames.size());
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

} // namespace mci::detail
