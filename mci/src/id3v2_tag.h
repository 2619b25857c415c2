// An ID3v2 tag in front of a sound holds its words (title, artist, album)
// beside pictures and embedded files that can take up most of the file. The
// pipeline is given the words, in a tag of their own, and never the rest,
// which is not even read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace mci::detail {

// Frames larger than this are left out unread: no frame of words is as large,
// and a picture or an embedded file usually is.
inline constexpr std::size_t largestKeptFrame = std::size_t{64} * 1024;

// Reads up to size bytes of the file at offset; fewer at its end or on an error.
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::size_t size)>;

// The length of an ID3v2 tag at the start of bytes, header and footer
// included, or 0 if there is none. The size is "syncsafe", seven bits a byte;
// one that is not is read as a plain number, as GStreamer reads it.
std::uint64_t id3v2TagLength(std::span<const std::uint8_t> bytes);

// The ID3v2 tag of tagLength bytes at the start of the file, with every frame
// larger than largestKeptFrame left out, as a tag of its own: the whole tag
// when it is no larger, otherwise its header and the frames kept. Only the
// headers of frames left out are read, and a bounded number of them. Empty
// when nothing is worth keeping or the tag's frames cannot be told apart
// without reading all of it (a compressed tag, or one unsynchronised as a
// whole).
std::vector<std::uint8_t> keptTag(std::uint64_t tagLength, const ReadAt& read);

} // namespace mci::detail
