// Which decoding chain a file gets. A chain built for the one format the
// content is in costs far less CPU and memory than content detection, which
// is kept for content no such chain is made for. The choice comes from the
// first bytes of the content alone: however large the file, it is never
// searched for a format.
#pragma once

#include "mci/src/file_name.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mci::detail {

// The first bytes of the content, after any tags in front.
using Head = std::span<const std::uint8_t>;

// The chain for content that starts with head in a file of that name, as a
// constant bin description:
//   - the lean chain the name promises, when the content starts as that
//     format does;
//   - else the lean chain of the format the content starts as;
//   - else content detection, when GStreamer's typefinders know the first
//     bytes as any type at all;
//   - else nothing: no chain can read the content.
std::optional<std::string_view> chainFor(const FileName& name, Head head);

// The chain GStreamer's plugins must be there for when it starts, before
// any typefinder can be asked: the lean chain the name promises when the
// content starts as it does, else the lean chain of the format the content
// starts as, else the lean chain the name promises, the content unseen.
// Nothing when neither the name nor the first bytes tell.
std::optional<std::string_view> startingChainFor(const FileName& name, Head head);

// Whether the chain starts by reading ID3 tags, and so is given the words of
// an ID3v2 tag in front of the sound (see id3v2_tag.h).
bool readsId3Tags(std::string_view chain);

// Whether the name's extension promises a sound format. Content that no
// chain can read is then damaged rather than of some unknown kind.
bool namedAsSound(const FileName& name);

// Finds the format from the content itself, read in push mode, which the
// queue forces. Pulling, a demuxer that fails on its first bytes may report
// while decodebin is still trying it out, and decodebin then drops the error:
// a broken file would seem to take forever to open.
inline constexpr std::string_view contentDetectionChain = "queue ! decodebin";

} // namespace mci::detail
