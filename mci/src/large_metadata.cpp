/*
 * Finds large metadata in FLAC, MP4, ASF and Ogg content by walking headers, and returns edits, in
 * rising offset order, that leave it out; the file itself is not written. largeMetadataRemoved
 * picks the walk from the first 16 bytes and gives it one Reader, whose budget bounds the reads.
 * Where a size, count or flag covers what was cut, a further edit corrects it. The FLAC, MP4 and
 * ASF walks return an empty list when the structure does not add up, while the Ogg scan stops at
 * the first page it cannot take and works with those before it.
 */
#include "mci/src/large_metadata.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unistd.h>

namespace mci::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Exact reads of the file's headers, a bounded number of them.
class Reader {
public:
    Reader(int descriptor, std::uint64_t end) : descriptor_(descriptor), end_(end) {}

    std::uint64_t end() const { return end_; }

    // count bytes at offset, or nothing when the content holds fewer there,
    // the file cannot be read, or too many reads were made.
    std::optional<Bytes> bytes(std::uint64_t offset, std::size_t count) {
        // The second test subtracts instead of adding, because offset + count could overflow with
        // sizes taken from the file; the first test keeps the subtraction from wrapping.
        if (offset > end_ || count > end_ - offset || readsLeft_ == 0) {
            return std::nullopt;
        }
        // The budget counts calls, not the pread calls that a short or interrupted read may need.
        --readsLeft_;
        Bytes read(count);
        std::size_t done = 0;
        while (done < count) {
            // pread takes its own offset and leaves the descriptor's file position alone, so other
            // users of the descriptor are not disturbed.
            const ssize_t got = pread(descriptor_, read.data() + done, count - done,
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file ends before end_ says it does; without this exit the loop would
            // not finish.
            if (got <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(got);
        }
        return read;
    }

private:
    static constexpr int mostReads = 20000;
    int descriptor_;
    std::uint64_t end_;
    int readsLeft_ = mostReads;
};

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes) {
    // Holds up to eight bytes; with more, the first ones would be shifted out. The bytes 00 01 02
    // give 258.
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 8U) | byte;
    }
    return value;
}

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
        value = (value << 8U) | *byte;
    }
    return value;
}

std::string bigEndianText(std::uint64_t value, std::size_t width) {
    std::string text(width, '\0');
    // Fills from the last byte backwards, so 258 in a width of 4 becomes 00 00 01 02. Bits that do
    // not fit the width are dropped.
    for (std::size_t i = width; i-- > 0; value >>= 8U) {
        text[i] = static_cast<char>(value & 0xFFU);
    }
    return text;
}

std::string littleEndianText(std::uint64_t value, std::size_t width) {
    std::string text(width, '\0');
    for (std::size_t i = 0; i < width; ++i, value >>= 8U) {
        text[i] = static_cast<char>(value & 0xFFU);
    }
    return text;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    // The characters are compared as unsigned bytes: where char is signed, a signature byte such
    // as 0xB2 would be negative and match nothing.
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

Replacement removal(std::uint64_t at, std::uint64_t length) {
    return {at, length, {}, 0};
}

// ---- FLAC ----------------------------------------------------------------

// "fLaC", then metadata blocks: a byte of a last-block flag and a type, 24
// bits of length. Seek points count from the first frame, so blocks may go.
std::vector<Replacement> flacWithout(Reader& reader, std::uint64_t start) {
    constexpr std::size_t mostBlocks = 1024;
    constexpr std::uint8_t lastBlock = 0x80;
    constexpr std::uint8_t typeBits = 0x7F;
    struct Block {
        std::uint64_t at;
        std::uint8_t header;
        std::uint64_t size; // with its header
    };
    std::vector<Block> blocks;
    // Starts past the four signature bytes. The loop ends at a block flagged as last or at the
    // block limit, and the check after it tells the two apart.
    for (std::uint64_t at = start + 4; blocks.size() < mostBlocks;) {
        const auto header = reader.bytes(at, 4);
        if (!header) {
            return {};
        }
        // The length in the file leaves out the block's own four bytes. They are added here, so
        // that size is both the step to the next block and the length to remove.
        const Block block{at, (*header)[0], 4 + bigEndian(std::span(*header).subspan(1))};
        if (block.size > reader.end() - at) {
            return {};
        }
        blocks.push_back(block);
        at += block.size;
        if ((block.header & lastBlock) != 0) {
            break;
        }
    }
    // A chain without a last block was cut off by the limit, and one that does not begin with type
    // 0, the stream information, is not valid FLAC. Either way nothing is changed.
    if (blocks.empty() || (blocks.back().header & lastBlock) == 0 ||
        (blocks.front().header & typeBits) != 0) {
        return {};
    }
    // The first block is known by its address, so this must be given references into blocks, not
    // copies. It is kept whatever its size, since a decoder needs the stream information.
    const auto dropped = [&blocks](const Block& block) {
        return &block != &blocks.front() && block.size > largeMetadataBytes;
    };
    if (std::ranges::none_of(blocks, dropped)) {
        return {};
    }
    // The search finds a block in every case, because the first one is not dropped; lastKept can
    // therefore be dereferenced below.
    const auto lastKept =
        std::find_if(blocks.rbegin(), blocks.rend(), [&](const Block& b) { return !dropped(b); });
    std::vector<Replacement> replacements;
    for (const Block& block : blocks) {
        if (dropped(block)) {
            replacements.push_back(removal(block.at, block.size));
        } else if (&block == &*lastKept && (block.header & lastBlock) == 0) {
            // If the flagged block goes, the last one kept must take over the flag, or a parser
            // would read the first audio frame as another block. With headers 00, 04 and a large
            // 86, the third block is removed and the 04 is overwritten with 84.
            replacements.push_back(
                {block.at, 1, std::string(1, static_cast<char>(block.header | lastBlock)), 0});
        }
    }
    return replacements;
}

// ---- MP4 -----------------------------------------------------------------

struct Box {
    // Offsets are those of the file. The size includes the header, which is 8 or 16 bytes long,
    // and a box that runs to the end of its surroundings has its real size worked out here.
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    std::uint64_t header = 0;
    std::string type;
    bool toTheEnd = false;
};

std::optional<Box> boxAt(Reader& reader, std::uint64_t at, std::uint64_t limit) {
    constexpr std::uint64_t shortHeader = 8;
    constexpr std::uint64_t longHeader = 16;
    // The order matters: limit - at would wrap if at lay beyond the limit.
    if (limit < at || limit - at < shortHeader) {
        return std::nullopt;
    }
    const auto head = reader.bytes(at, shortHeader);
    if (!head) {
        return std::nullopt;
    }
    Box box{at, bigEndian(std::span(*head).first(4)), shortHeader,
            std::string(head->begin() + 4, head->end()), false};
    // A 32-bit size of 1 means that the real size follows the type in 64 bits, and 0 means that
    // the box runs to the limit.
    if (box.size == 1) {
        const auto large = reader.bytes(at + shortHeader, 8);
        if (!large) {
            return std::nullopt;
        }
        box.size = bigEndian(*large);
        box.header = longHeader;
    } else if (box.size == 0) {
        box.size = limit - at;
        box.toTheEnd = true;
    }
    // A size below the header's would keep a walk from moving on, or leave it inside the header.
    // With this test each step is at least 8 bytes and stays within the limit.
    if (box.size < box.header || box.size > limit - at) {
        return std::nullopt;
    }
    return box;
}

bool isMetadataBox(const Box& box) {
    return (box.type == "udta" || box.type == "meta") && box.size > largeMetadataBytes;
}

// The new size of a box, written where its size is.
Replacement resized(const Box& box, std::uint64_t size) {
    // A long header keeps the 1 in its first four bytes and has its size after the type, 8 bytes
    // in; a short one has it right at the start.
    if (box.header == 8) {
        return {box.at, 4, bigEndianText(size, 4), 0};
    }
    return {box.at + 8, 8, bigEndianText(size, 8), 0};
}

// The children of a box, or nothing when they do not fill it exactly.
std::optional<std::vector<Box>> childrenOf(Reader& reader, const Box& parent) {
    constexpr std::size_t mostChildren = 4096;
    std::vector<Box> children;
    const std::uint64_t end = parent.at + parent.size;
    // boxAt holds each child within the parent's end, so the walk either lands exactly on that end
    // or fails, for instance on 4 stray bytes too short for a header.
    for (std::uint64_t at = parent.at + parent.header; at < end;) {
        const auto child = boxAt(reader, at, end);
        if (!child || children.size() == mostChildren) {
            return std::nullopt;
        }
        children.push_back(*child);
        at += child->size;
    }
    return children;
}

// What the movie box loses goes into a free box right after it, so that
// every offset the sample tables give stays where it was.
std::vector<Replacement> movieWithout(Reader& reader, const Box& movie) {
    const auto children = childrenOf(reader, movie);
    if (!children) {
        return {};
    }
    std::vector<Replacement> replacements;
    // Adds up what goes from the movie itself and from its tracks, because the movie's size covers
    // both.
    std::uint64_t removed = 0;
    for (const Box& child : *children) {
        if (isMetadataBox(child)) {
            replacements.push_back(removal(child.at, child.size));
            removed += child.size;
            continue;
        }
        if (child.type != "trak") {
            continue;
        }
        const auto inTrack = childrenOf(reader, child);
        // One track that cannot be walked gives up the whole edit, including removals already
        // listed.
        if (!inTrack) {
            return {};
        }
        std::uint64_t fromTrack = 0;
        std::vector<Replacement> trackRemovals;
        for (const Box& box : *inTrack) {
            if (isMetadataBox(box)) {
                trackRemovals.push_back(removal(box.at, box.size));
                fromTrack += box.size;
            }
        }
        // The track's new size goes in before its removals, which keeps the list in offset order.
        // A track that loses nothing is not rewritten.
        if (fromTrack != 0) {
            replacements.push_back(resized(child, child.size - fromTrack));
            std::ranges::move(trackRemovals, std::back_inserter(replacements));
            removed += fromTrack;
        }
    }
    if (removed == 0) {
        return {};
    }
    // A movie box that runs to the end has no size to correct, and nothing comes after it whose
    // offset would have to be kept.
    if (!movie.toTheEnd) {
        replacements.insert(replacements.begin(), resized(movie, movie.size - removed));
        const bool large = removed > UINT32_MAX;
        const std::uint64_t header = large ? 16 : 8;
        // A free box of 4 GiB or more needs the long header, with 1 as its short size and the real
        // one after the type.
        const std::string free = large ? bigEndianText(1, 4) + "free" + bigEndianText(removed, 8)
                                       : bigEndianText(removed, 4) + "free";
        // A length of 0 makes this an insertion. If a movie of 5,000,000 bytes loses 3,000,000,
        // its size becomes 2,000,000 and the free box takes 3,000,000, 8 of them header and
        // 2,999,992 after it, so what follows stays at the same offset.
        replacements.push_back({movie.at + movie.size, 0, free, removed - header});
    }
    return replacements;
}

std::vector<Replacement> mp4Without(Reader& reader, std::uint64_t start) {
    constexpr int mostTopBoxes = 64;
    std::uint64_t at = start;
    // Boxes before the movie, media data among them, cost one or two header reads and are stepped
    // over by size. The walk ends at the first moov.
    for (int i = 0; i < mostTopBoxes && at < reader.end(); ++i) {
        const auto box = boxAt(reader, at, reader.end());
        if (!box) {
            return {};
        }
        if (box->type == "moov") {
            return movieWithout(reader, *box);
        }
        at += box->size;
    }
    return {};
}

// ---- ASF -----------------------------------------------------------------

using Guid = std::string_view;

// The lengths are written out because the identifiers can contain zero bytes, at which a view made
// from a plain literal would stop.
constexpr Guid headerObject{"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};
constexpr Guid headerExtension{"\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65",
                               16};
// Content description, extended content description, content branding,
// padding, metadata, metadata library.
constexpr std::array<Guid, 6> metadataObjects{{
    {"\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16},
    {"\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16},
    {"\xFA\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xA0\xC9\x55\xFC\x6E", 16},
    {"\x74\xD4\x06\x18\xDF\xCA\x09\x45\xA4\xBA\x9A\xAB\xCB\x96\xAA\xE8", 16},
    {"\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA", 16},
    {"\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16},
}};

struct AsfObject {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    Bytes guid;
};

// A 16-byte identifier and a 64-bit little-endian size that counts these 24 bytes too.
constexpr std::uint64_t asfObjectHeader = 24;

std::optional<std::vector<AsfObject>> asfObjects(Reader& reader, std::uint64_t from,
                                                 std::uint64_t to) {
    constexpr std::size_t mostObjects = 1024;
    std::vector<AsfObject> objects;
    for (std::uint64_t at = from; at < to;) {
        const auto head = reader.bytes(at, asfObjectHeader);
        if (!head || objects.size() == mostObjects) {
            return std::nullopt;
        }
        const AsfObject object{at, littleEndian(std::span(*head).subspan(16)),
                               Bytes(head->begin(), head->begin() + 16)};
        // The lower bound makes the walk move on, and the upper one keeps an object inside the
        // header or extension that holds it.
        if (object.size < asfObjectHeader || object.size > to - at) {
            return std::nullopt;
        }
        objects.push_back(object);
        at += object.size;
    }
    return objects;
}

bool isLargeAsfMetadata(const AsfObject& object) {
    // Both sides are 16 bytes long, so this prefix test amounts to equality.
    return object.size > largeMetadataBytes &&
           std::ranges::any_of(metadataObjects,
                               [&object](Guid guid) { return startsWith(object.guid, guid); });
}

std::vector<Replacement> asfWithout(Reader& reader, std::uint64_t start) {
    constexpr std::uint64_t headerBytes = 30;
    constexpr std::uint64_t extensionBytes = 46;
    const auto header = reader.bytes(start, headerBytes);
    if (!header) {
        return {};
    }
    const std::uint64_t size = littleEndian(std::span(*header).subspan(16, 8));
    const std::uint64_t count = littleEndian(std::span(*header).subspan(24, 4));
    // The header must at least hold its fixed fields and end within the content, which also keeps
    // the range walked next from running backwards.
    if (size < headerBytes || size > reader.end() - start) {
        return {};
    }
    const auto objects = asfObjects(reader, start + headerBytes, start + size);
    if (!objects) {
        return {};
    }
    std::vector<Replacement> replacements;
    std::uint64_t removed = 0;
    // Counts objects taken directly from the header. Those nested in the extension are left out,
    // because the header's own count does not include them.
    std::uint64_t removedObjects = 0;
    for (const AsfObject& object : *objects) {
        if (isLargeAsfMetadata(object)) {
            replacements.push_back(removal(object.at, object.size));
            removed += object.size;
            ++removedObjects;
            continue;
        }
        // Other objects stay as they are, as does an extension too short for its fixed fields; the
        // latter also keeps the subtraction below from wrapping.
        if (!startsWith(object.guid, headerExtension) || object.size < extensionBytes) {
            continue;
        }
        const auto extension = reader.bytes(object.at, extensionBytes);
        // An extension that cannot be read gets the largest size there is, so the next test turns
        // it down together with sizes that do not fit.
        const std::uint64_t dataSize =
            extension ? littleEndian(std::span(*extension).subspan(42, 4)) : UINT64_MAX;
        if (dataSize > object.size - extensionBytes) {
            return {};
        }
        const auto nested =
            asfObjects(reader, object.at + extensionBytes, object.at + extensionBytes + dataSize);
        if (!nested) {
            return {};
        }
        std::uint64_t fromExtension = 0;
        std::vector<Replacement> nestedRemovals;
        for (const AsfObject& inner : *nested) {
            if (isLargeAsfMetadata(inner)) {
                nestedRemovals.push_back(removal(inner.at, inner.size));
                fromExtension += inner.size;
            }
        }
        if (fromExtension != 0) {
            // The extension states its length twice, for the whole object and for its nested data,
            // and both must shrink alike. An object of 1,000,046 bytes with 1,000,000 of data that
            // loses 900,000 becomes 100,046 with 100,000.
            replacements.push_back(
                {object.at + 16, 8, littleEndianText(object.size - fromExtension, 8), 0});
            replacements.push_back(
                {object.at + 42, 4, littleEndianText(dataSize - fromExtension, 4), 0});
            std::ranges::move(nestedRemovals, std::back_inserter(replacements));
            removed += fromExtension;
        }
    }
    if (removed == 0) {
        return {};
    }
    // These two fields lie before the first object, so they go to the front of the list. A count
    // smaller than the number removed is left alone, as subtracting would wrap.
    replacements.insert(
        replacements.begin(),
        {{start + 16, 8, littleEndianText(size - removed, 8), 0},
         {start + 24, 4,
          littleEndianText(count >= removedObjects ? count - removedObjects : count, 4), 0}});
    return replacements;
}

// ---- Ogg -----------------------------------------------------------------

constexpr std::size_t pageHeaderBytes = 27;
constexpr std::uint8_t continuedPacket = 0x01;
constexpr std::uint8_t firstPage = 0x02;
constexpr std::size_t crcAt = 22;

std::uint32_t oggCrc(std::span<const std::uint8_t> page) {
    // Built on first use and then shared: entry i is what remains after the byte i has been
    // shifted through all eight bits.
    static const std::array<std::uint32_t, 256> table = [] {
        constexpr std::uint32_t polynomial = 0x04C11DB7;
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            std::uint32_t value = i << 24U;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 0x80000000U) != 0 ? (value << 1U) ^ polynomial : value << 1U;
            }
            entries[i] = value;
        }
        return entries;
    }();
    // Ogg starts this checksum at zero, takes bits from the top and does not invert the result, so
    // zlib's crc32 would not match it.
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : page) {
        crc = (crc << 8U) ^ table[((crc >> 24U) ^ byte) & 0xFFU];
    }
    return crc;
}

// The checksum of a page, taken with its own field as zeros.
std::uint32_t checksumOf(std::string page) {
    // The page is taken by value, so zeroing the field here leaves the caller's bytes as they
    // were.
    page.replace(crcAt, 4, 4, '\0');
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the page's bytes
    return oggCrc(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

std::string withCrc(std::string page) {
    // This must be the last step in making a page, since a later change to a byte would leave the
    // checksum wrong.
    const std::uint32_t crc = checksumOf(page);
    page.replace(crcAt, 4, littleEndianText(crc, 4));
    return page;
}

enum class Codec { other, vorbis, opus, flac };

// The first 8 bytes are enough, as the longest name tested has 8. A shorter or unknown start gives
// other, whose packets are not replaced.
Codec codecOf(std::span<const std::uint8_t> firstPacket) {
    if (startsWith(firstPacket, "\x01vorbis")) {
        return Codec::vorbis;
    }
    if (startsWith(firstPacket, "OpusHead")) {
        return Codec::opus;
    }
    if (startsWith(firstPacket, "\x7F"
                                "FLAC")) {
        return Codec::flac;
    }
    return Codec::other;
}

// The empty packet that stands for a metadata packet, or nothing when the
// packet holds no metadata. A FLAC metadata block becomes padding of no
// length, keeping its last-block flag.
std::optional<std::string> emptyInPlaceOf(Codec codec, unsigned packet,
                                          std::span<const std::uint8_t> start) {
    const std::string noComments(8, '\0'); // no vendor, no comments
    switch (codec) {
    case Codec::vorbis:
        if (startsWith(start, "\x03vorbis")) {
            return "\x03vorbis" + noComments + '\x01';
        }
        return std::nullopt;
    case Codec::opus:
        if (startsWith(start, "OpusTags")) {
            return "OpusTags" + noComments;
        }
        return std::nullopt;
    case Codec::flac: {
        constexpr std::uint8_t typeBits = 0x7F;
        constexpr std::uint8_t padding = 1;
        // Packet 0 carries the stream information, 0xFF begins an audio frame, and types 0 and 127
        // are the stream information and an invalid type. None of these may be replaced.
        if (packet == 0 || start.empty() || start[0] == 0xFF || (start[0] & typeBits) == 0 ||
            (start[0] & typeBits) == typeBits) {
            return std::nullopt;
        }
        // For example, 84 becomes 81 00 00 00. Putting a block in the old one's place, instead of
        // leaving it out, keeps the number of header packets that the first packet announces.
        return std::string(1, static_cast<char>((start[0] & ~typeBits) | padding)) +
               std::string(3, '\0');
    }
    case Codec::other:
        break;
    }
    return std::nullopt;
}

struct Page {
    // The offset is the file's and the length covers header, segment table and body, so the two
    // serve directly as a replacement's range.
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
};

// A segment: the page's index among those scanned, and the segment's in it.
struct Mark {
    std::size_t page = 0;
    std::size_t segment = 0;
    bool operator==(const Mark&) const = default;
    bool operator<=(const Mark& other) const {
        return page < other.page || (page == other.page && segment <= other.segment);
    }
};

struct DroppedPacket {
    // Both marks are inclusive. The serial is needed beside them because pages of other streams
    // can lie between a packet's first and last page.
    std::uint32_t serial = 0;
    Mark first;
    Mark last;
    std::string replacement;

    bool holds(std::uint32_t pageSerial, Mark mark) const {
        return pageSerial == serial && first <= mark && mark <= last;
    }
};

struct Stream {
    // What is known of one logical stream between pages. The packet under way must outlive a page,
    // because large packets run over many.
    Codec codec = Codec::other;
    unsigned packets = 0; // completed so far
    bool inPacket = false;
    Mark first;
    std::uint64_t size = 0;
    Bytes start; // the current packet's first bytes
    bool sounding = false;
};

struct OggScan {
    std::vector<Page> pages;
    std::vector<DroppedPacket> dropped;
};

class OggScanner {
public:
    // Meant for one scan: at_ moves forward through the content and scan() gives its result away.
    OggScanner(Reader& reader, std::uint64_t start) : reader_(reader), at_(start) {}

    OggScan scan() {
        while (scan_.pages.size() < mostPages && scanPage()) {
            // Once every stream seen has reached sound its headers are over, and the audio is not
            // scanned. The test for an empty map is needed because all_of is true of nothing,
            // which would end the scan before a stream had begun.
            if (!streams_.empty() && std::ranges::all_of(streams_, [](const auto& entry) {
                    return entry.second.sounding;
                })) {
                break;
            }
        }
        return std::move(scan_);
    }

private:
    static constexpr std::size_t mostPages = 8192;
    static constexpr std::size_t mostDropped = 16;
    // Headers come first; packets after these are sound.
    static constexpr unsigned headerPacketsSeen = 16;

    bool scanPage() {
        constexpr std::size_t largestHeader = pageHeaderBytes + 255;
        // One read takes the largest header possible, 27 + 255 = 282 bytes, or what is left. At
        // the end of the content that is nothing, which fails the size test and ends the scan.
        const auto head = reader_.bytes(at_, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 largestHeader, reader_.end() - at_)));
        if (!head || head->size() < pageHeaderBytes || !startsWith(*head, "OggS") ||
            (*head)[4] != 0 || head->size() < pageHeaderBytes + (*head)[26]) {
            return false;
        }
        const std::span<const std::uint8_t> lacing =
            std::span(*head).subspan(pageHeaderBytes, (*head)[26]);
        // The body's length is not stored; it is the sum of the segment table, at most 255 times
        // 255 = 65,025 bytes.
        std::uint64_t body = 0;
        for (const std::uint8_t value : lacing) {
            body += value;
        }
        const std::uint64_t length = pageHeaderBytes + lacing.size() + body;
        if (length > reader_.end() - at_) {
            return false;
        }
        const std::uint8_t flags = (*head)[5];
        const auto granule =
            static_cast<std::int64_t>(littleEndian(std::span(*head).subspan(6, 8)));
        const auto serial =
            static_cast<std::uint32_t>(littleEndian(std::span(*head).subspan(14, 4)));
        const auto sequence =
            static_cast<std::uint32_t>(littleEndian(std::span(*head).subspan(18, 4)));
        // The page must be recorded before takeSegments runs, which uses the last index for its
        // marks. Pages of unknown streams are recorded too.
        scan_.pages.push_back({at_, length, serial, sequence});
        const std::uint64_t bodyAt = at_ + pageHeaderBytes + lacing.size();
        // A first page starts its stream afresh, even under a serial already seen.
        if ((flags & firstPage) != 0) {
            Stream stream;
            stream.codec = codecOf(startOf(bodyAt, body));
            streams_[serial] = stream;
        }
        if (const auto found = streams_.find(serial); found != streams_.end()) {
            takeSegments(found->second, serial, lacing, (flags & continuedPacket) != 0, bodyAt);
            // Header pages carry a granule position of 0, and -1 where no packet ends, so a
            // positive one means that sound has begun. Once set, this stays set.
            found->second.sounding = found->second.sounding || granule > 0;
        }
        at_ += length;
        return true;
    }

    Bytes startOf(std::uint64_t at, std::uint64_t available) {
        constexpr std::uint64_t magicBytes = 8;
        return reader_.bytes(at, static_cast<std::size_t>(std::min(magicBytes, available)))
            .value_or(Bytes{});
    }

    void takeSegments(Stream& stream, std::uint32_t serial, std::span<const std::uint8_t> lacing,
                      bool continued, std::uint64_t bodyAt) {
        // A packet not continued is lost, as the reader of Ogg drops it; a
        // page continuing a packet whose start was not seen begins with its
        // tail, which is skipped.
        bool skipping = continued && !stream.inPacket;
        // A packet left unfinished is forgotten without being counted, so the next one gets its
        // number.
        if (!continued) {
            stream.inPacket = false;
        }
        std::uint64_t position = 0;
        for (std::size_t segment = 0; segment < lacing.size(); ++segment) {
            const std::uint8_t value = lacing[segment];
            const std::uint64_t here = position;
            position += value;
            // A segment below 255 is a packet's last. For a lost packet's tail in the table 255,
            // 255, 10, 40, the first three are passed over and a new packet starts at the 40.
            if (skipping) {
                skipping = value == 255;
                continue;
            }
            if (!stream.inPacket) {
                stream.inPacket = true;
                stream.first = {scan_.pages.size() - 1, segment};
                stream.size = 0;
                // Looking at a packet's start costs a read from the budget, so it is done for
                // early packets that may be headers and not for audio.
                stream.start = stream.packets < headerPacketsSeen
                                   ? startOf(bodyAt + here, lacingTotal(lacing) - here)
                                   : Bytes{};
            }
            stream.size += value;
            // A packet of exactly 510 bytes is written 255, 255, 0, so the closing short segment
            // is there even then. If the page runs out first, inPacket stays set and the next page
            // carries on.
            if (value < 255) {
                endPacket(stream, serial, {scan_.pages.size() - 1, segment});
            }
        }
    }

    static std::uint64_t lacingTotal(std::span<const std::uint8_t> lacing) {
        std::uint64_t total = 0;
        for (const std::uint8_t value : lacing) {
            total += value;
        }
        return total;
    }

    void endPacket(Stream& stream, std::uint32_t serial, Mark last) {
        if (stream.packets < headerPacketsSeen && stream.size > largeMetadataBytes &&
            scan_.dropped.size() < mostDropped) {
            // packets still holds this packet's own index here, counted from 0; it is raised
            // afterwards.
            if (auto empty = emptyInPlaceOf(stream.codec, stream.packets, stream.start)) {
                scan_.dropped.push_back({serial, stream.first, last, std::move(*empty)});
            }
        }
        stream.inPacket = false;
        ++stream.packets;
    }

    Reader& reader_;
    std::uint64_t at_;
    OggScan scan_;
    std::map<std::uint32_t, Stream> streams_;
};

std::string blankPage(const Page& page) {
    std::string header = "OggS";
    header += '\0';                            // version
    header += '\0';                            // not continued, not first or last
    header += littleEndianText(UINT64_MAX, 8); // no packet ends here
    header += littleEndianText(page.serial, 4);
    // The old sequence number is kept, so a demuxer sees no gap where the packet's middle pages
    // were. The blank page is 27 bytes, in place of up to 65,307.
    header += littleEndianText(page.sequence, 4);
    header += std::string(4, '\0'); // checksum
    header += '\0';                 // no segments
    return withCrc(header);
}

// A page with the dropped packets' segments left out and each one's empty
// stand-in where it began; nothing when the page is not what the scan saw.
std::optional<std::string> rewrittenPage(Reader& reader, const Page& page, std::size_t index,
                                         const std::vector<DroppedPacket>& dropped) {
    const auto bytes = reader.bytes(page.at, static_cast<std::size_t>(page.length));
    if (!bytes) {
        return std::nullopt;
    }
    const std::string original(bytes->begin(), bytes->end());
    if (checksumOf(original) != littleEndian(std::span(*bytes).subspan(crcAt, 4))) {
        return std::nullopt; // damaged: read as it is, for the demuxer to judge
    }
    const std::size_t segments = (*bytes)[26];
    const std::uint64_t bodyAt = pageHeaderBytes + segments;
    std::string lacing;
    std::string body;
    bool completes = false;
    std::uint64_t position = 0;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        const std::uint8_t value = (*bytes)[pageHeaderBytes + segment];
        const Mark mark{index, segment};
        const auto owner = std::ranges::find_if(
            dropped, [&](const DroppedPacket& packet) { return packet.holds(page.serial, mark); });
        if (owner == dropped.end()) {
            lacing += static_cast<char>(value);
            body.append(original, bodyAt + position, value);
            completes = completes || value < 255;
        } else if (owner->first == mark) {
            lacing += static_cast<char>(owner->replacement.size());
            body += owner->replacement;
            completes = true;
        }
        // Dropped segments count as well, since position refers to the page as it was.
        position += value;
    }
    std::string header = original.substr(0, pageHeaderBytes);
    const auto firstOwner = std::ranges::find_if(dropped, [&](const DroppedPacket& packet) {
        return segments > 0 && packet.holds(page.serial, {index, 0});
    });
    // When the page opened with a dropped packet's segments, what now comes first is a whole
    // packet or nothing. With the flag left on, a demuxer would take it for the tail of an earlier
    // packet.
    if (firstOwner != dropped.end()) {
        header[5] = static_cast<char>(header[5] & ~continuedPacket);
    }
    const auto granule = static_cast<std::int64_t>(littleEndian(std::span(*bytes).subspan(6, 8)));
    const std::int64_t newGranule = !completes ? -1 : granule != -1 ? granule : 0;
    header.replace(6, 8, littleEndianText(static_cast<std::uint64_t>(newGranule), 8));
    header[26] = static_cast<char>(lacing.size());
    return withCrc(header + lacing + body);
}

std::vector<Replacement> oggWithout(Reader& reader, std::uint64_t start) {
    const OggScan scan = OggScanner(reader, start).scan();
    if (scan.dropped.empty()) {
        return {};
    }
    std::vector<Replacement> replacements;
    // Goes by index because the marks of dropped packets refer to positions in this list.
    for (std::size_t index = 0; index < scan.pages.size(); ++index) {
        const Page& page = scan.pages[index];
        const auto touches = [&](const DroppedPacket& packet) {
            return packet.serial == page.serial && packet.first.page <= index &&
                   index <= packet.last.page;
        };
        const auto within = std::ranges::find_if(scan.dropped, touches);
        if (within == scan.dropped.end()) {
            continue;
        }
        std::string bytes;
        // A page strictly between the packet's first and last belongs to it entirely, so it is
        // replaced without being read.
        if (within->first.page < index && index < within->last.page) {
            bytes = blankPage(page);
        } else if (auto rewritten = rewrittenPage(reader, page, index, scan.dropped)) {
            bytes = std::move(*rewritten);
        } else {
            // One page that cannot be rewritten cancels the whole edit, since a packet replaced on
            // some of its pages and left on others would break the stream.
            return {};
        }
        // Pages that follow one another directly are joined into one replacement; a page of
        // another stream in between starts a new one.
        if (!replacements.empty() &&
            replacements.back().from + replacements.back().length == page.at) {
            replacements.back().length += page.length;
            replacements.back().bytes += bytes;
        } else {
            replacements.push_back({page.at, page.length, std::move(bytes), 0});
        }
    }
    return replacements;
}

} // namespace

std::vector<Replacement> largeMetadataRemoved(int descriptor, std::uint64_t start,
                                              std::uint64_t end) {
    Reader reader(descriptor, end);
    // Sixteen bytes cover the longest signature, the ASF identifier. Content shorter than that is
    // left unchanged.
    const auto head = reader.bytes(start, 16);
    if (!head) {
        return {};
    }
    if (startsWith(*head, "OggS")) {
        return oggWithout(reader, start);
    }
    if (startsWith(*head, "fLaC")) {
        return flacWithout(reader, start);
    }
    // In MP4 the type comes after the first box's four size bytes.
    if (startsWith(std::span(*head).subspan(4), "ftyp")) {
        return mp4Without(reader, start);
    }
    if (startsWith(*head, headerObject)) {
        return asfWithout(reader, start);
    }
    return {};
}

} // namespace mci::detail
