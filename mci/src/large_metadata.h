// Metadata too large to be worth reading: a cover picture, a booklet of
// them, lyrics of megabytes. Demuxers read such metadata whole into memory
// before the first sound, copy it into tags and often keep it: a picture of
// 50 MB in an Ogg file costs nearly half a gigabyte while it opens. Only the
// sound is played here, so every piece of metadata larger than
// largeMetadataBytes is taken out of what the pipeline reads, without being
// read at all.
#pragma once

#include "mci/src/content_view.h"

#include <cstdint>
#include <vector>

namespace mci::detail {

inline constexpr std::uint64_t largeMetadataBytes = std::uint64_t{64} * 1024;

// The replacements that take large metadata out of the content [start, end)
// of an open file, and tell the structures around it their new sizes:
//   - Ogg (Vorbis, Opus, FLAC): a comment or metadata packet is replaced by
//     an empty one, on pages of the same numbers, each checksummed anew;
//   - FLAC: a metadata block other than STREAMINFO is left out;
//   - MP4: a udta or meta box of the movie or of a track is moved out of
//     the movie box, into a free box after it, so no offset moves;
//   - ASF: a metadata object of the header is left out (ASF addresses its
//     packets from where they start).
// Nothing for other content, for content without large metadata, and for any
// whose structure does not read as expected: that is read as it is. Only the
// structure's headers are read, a bounded number of them.
std::vector<Replacement> largeMetadataRemoved(int descriptor, std::uint64_t start,
                                              std::uint64_t end);

} // namespace mci::detail
