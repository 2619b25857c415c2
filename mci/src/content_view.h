// The bytes a pipeline reads of a file: the file from where its sound starts,
// with parts replaced by bytes of the engine's own. Large metadata that no
// decoder needs (cover pictures of tens of megabytes) is so taken out before
// any demuxer could read it whole into memory, and the structures around it
// are told their new sizes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mci::detail {

// Bytes [from, from + length) of the file read as `bytes` and then `zeros`
// zero bytes. A length of 0 inserts them before the byte at `from`.
struct Replacement {
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    std::string bytes;
    std::uint64_t zeros = 0;
};

class ContentView {
public:
    // The file's bytes [start, end), as they are.
    ContentView(std::uint64_t start, std::uint64_t end);
    // The same with the replacements made: each within [start, end), in the
    // file's order, none overlapping another.
    ContentView(std::uint64_t start, std::uint64_t end, std::vector<Replacement> replacements);

    std::uint64_t size() const { return size_; }
    bool replacesAnything() const { return replaced_; }

    // Copies the view's bytes from offset into `into`, reading the file's
    // from descriptor: how many, fewer at the view's end, or -1 when the file
    // cannot be read (errno says why).
    ssize_t read(int descriptor, std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    enum class Kind { file, bytes, zeros };
    struct Piece {
        std::uint64_t at = 0; // in the view
        std::uint64_t length = 0;
        Kind kind = Kind::file;
        std::uint64_t fileOffset = 0; // file
        std::size_t text = 0;         // bytes: index into texts_
    };

    void append(Piece piece);
    void appendFile(std::uint64_t from, std::uint64_t to);

    std::vector<Piece> pieces_;
    std::vector<std::string> texts_;
    std::uint64_t size_ = 0;
    bool replaced_ = false;
};

} // namespace mci::detail
