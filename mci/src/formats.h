// Which decoding chain a file gets. A chain built for the one format the name
// promises costs far less CPU and memory than content detection, which is
// kept for names that promise nothing or promise wrongly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mci::detail {

// The demuxer/parser and decoder for the format a path's extension names, as a
// constant bin description, or nothing for an unknown or missing extension.
std::optional<std::string_view> leanChainFor(std::string_view path);

// Whether the file's first bytes allow the lean chain its name asks for.
// Formats without a fixed signature always fit.
bool contentMayFit(const std::string& path);

// Finds the format from the content itself.
inline constexpr std::string_view contentDetectionChain = "decodebin";

// The same read in push mode, which a queue forces. Pulling, a demuxer that
// fails on its first bytes may report while decodebin is still trying it out,
// and decodebin then drops the error: a broken file would seem to take
// forever to open. Pushed, every failure is reported, but some formats (Ogg)
// then learn their length only later.
inline constexpr std::string_view contentVerdictChain = "queue ! decodebin";

} // namespace mci::detail
