// What the tests of the checks in front of GStreamer's parsers share: a
// stream is judged the same whatever pieces it comes in, since a share, a
// queue or a seek cuts it anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <vector>

namespace parsercheck {

using Bytes = std::vector<std::uint8_t>;

// The piece sizes every stream is cut into, the whole stream last.
inline std::vector<std::size_t> pieceSizes(const Bytes& stream) {
    return {1, 3, 7, 33, stream.size()};
}

// Whether the whole stream passes a fresh Check when it comes in pieces of
// `piece` bytes.
template <class Check> bool passesInPiecesOf(const Bytes& stream, std::size_t piece) {
    Check check;
    bool safe = true;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t length = std::min(piece, stream.size() - at);
        safe = check.take(std::span(stream).subspan(at, length));
    }
    return safe;
}

struct StreamCase {
    const char* what;
    Bytes stream;
    bool safe;
};

inline std::ostream& operator<<(std::ostream& os, const StreamCase& c) {
    return os << c.what;
}

} // namespace parsercheck
