/*
 * Serves reads of a file in which some ranges are replaced by stored bytes or zeros. The
 * constructors lay the view out as a list of pieces, each starting where the one before it ends,
 * and read finds the piece holding an offset and fills the caller's buffer from there on. The
 * layout does not change after construction, and the descriptor comes with each read.
 */
#include "mci/src/content_view.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace mci::detail {
namespace {

// Reads until the buffer is full or the file ends: a read on a network file
// system may return less than asked.
ssize_t readAt(int descriptor, std::span<std::uint8_t> into, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t count = pread(descriptor, into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        // An interrupted call has read nothing, so the same range is asked for again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        // The end of the file; without leaving here the loop would ask for the same bytes forever.
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

ContentView::ContentView(std::uint64_t start, std::uint64_t end) {
    appendFile(start, end);
}

// For [100, 1000) with 300 bytes at 200 replaced by 4 bytes and 6 zeros, the pieces are 100 of the
// file, 4, 6, and 500 of the file from 500 on: a size of 610.
ContentView::ContentView(std::uint64_t start, std::uint64_t end,
                         std::vector<Replacement> replacements) {
    std::uint64_t cursor = start;
    for (Replacement& replacement : replacements) {
        appendFile(cursor, replacement.from);
        if (!replacement.bytes.empty()) {
            texts_.push_back(std::move(replacement.bytes));
            append({0, texts_.back().size(), Kind::bytes, 0, texts_.size() - 1});
        }
        append({0, replacement.zeros, Kind::zeros, 0, 0});
        // An insertion of length 0 leaves the cursor at from, so the file's byte there follows the
        // inserted ones.
        cursor = std::max(cursor, replacement.from + replacement.length);
    }
    appendFile(cursor, end);
    replaced_ = !replacements.empty();
}

void ContentView::appendFile(std::uint64_t from, std::uint64_t to) {
    if (to <= from) {
        return;
    }
    // A range that continues the last piece in the file lengthens it instead of adding another.
    if (!pieces_.empty() && pieces_.back().kind == Kind::file &&
        pieces_.back().fileOffset + pieces_.back().length == from) {
        pieces_.back().length += to - from;
        size_ += to - from;
        return;
    }
    append({0, to - from, Kind::file, from, 0});
}

void ContentView::append(Piece piece) {
    if (piece.length == 0) {
        return;
    }
    // Set here whatever the caller passed, so the pieces leave no gaps and their ends ascend, as
    // the binary search in read needs.
    piece.at = size_;
    size_ += piece.length;
    pieces_.push_back(piece);
}

ssize_t ContentView::read(int descriptor, std::uint64_t offset,
                          std::span<std::uint8_t> into) const {
    // The first piece that ends after offset.
    auto piece = std::ranges::upper_bound(pieces_, offset, {},
                                          [](const Piece& each) { return each.at + each.length; });
    std::size_t done = 0;
    for (; piece != pieces_.end() && done < into.size(); ++piece) {
        // Non-zero only in the first piece visited; each later one is entered at its start.
        const std::uint64_t within = offset + done - piece->at;
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece->length - within, into.size() - done));
        const auto part = into.subspan(done, count);
        switch (piece->kind) {
        case Kind::file: {
            const ssize_t got = readAt(descriptor, part, piece->fileOffset + within);
            if (got < 0) {
                return -1;
            }
            done += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < count) {
                // Going on would put the next piece's bytes where the lacking ones belong.
                return static_cast<ssize_t>(done); // the file is shorter than it was
            }
            // Goes to the next piece past the addition below, since done has already advanced.
            continue;
        }
        case Kind::bytes:
            std::memcpy(part.data(), texts_[piece->text].data() + within, count);
            break;
        case Kind::zeros:
            std::fill(part.begin(), part.end(), std::uint8_t{0});
            break;
        }
        done += count;
    }
    return static_cast<ssize_t>(done);
}

} // namespace mci::detail
