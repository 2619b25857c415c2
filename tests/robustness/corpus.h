// Damaged sound files, made at test time from good ones by a seeded generator,
// so that a failing file can be made again from its seed and index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace robustness {

// How one damaged file is made. Only the recipe is drawn from the seed; the
// bytes are made when the file is written, so a shard writes only its own.
struct Recipe {
    enum class Kind {
        truncated,    // a good file cut at `offset`
        flippedBits,  // `count` bits flipped in the first `span` bytes
        overwritten,  // `count` random bytes written at `offset`
        randomBytes,  // `count` random bytes and nothing else
        empty,        // zero bytes
        hugeId3Tag,   // an ID3v2 tag of `count` bytes of padding before a good file
        lyingId3Tag,  // an ID3v2 header promising `count` bytes, then a good file
        otherContent, // a good file of another format, whole
    };

    Kind kind = Kind::empty;
    std::string source;       // extension of the good file it starts from, or empty
    std::string extension;    // extension of the damaged file
    std::uint64_t offset = 0; // parts per million of the source's size, for cuts and overwrites
    std::uint64_t count = 0;
    std::uint64_t span = 0; // 0: the whole file
    std::uint64_t bytesSeed = 0;

    std::string describe() const;
};

struct CorpusCase {
    std::size_t index = 0;
    Recipe recipe;
    std::string fileName; // unique within the corpus
};

// The whole corpus for a seed, in a fixed order.
std::vector<CorpusCase> corpusFor(std::uint64_t seed);

// The seed in SVIRAC_CORPUS_SEED, or a fixed one.
std::uint64_t corpusSeed();

// Good one-second tones, one per format the corpus starts from, named
// "good.<extension>" in a folder.
class GoodFiles {
public:
    explicit GoodFiles(const std::filesystem::path& folder);

    std::filesystem::path of(const std::string& extension) const;
    static const std::vector<std::string>& extensions();

private:
    std::filesystem::path folder_;
};

// Writes the damaged file of a case into folder; returns its path.
std::filesystem::path writeCase(const CorpusCase& testCase, const GoodFiles& good,
                                const std::filesystem::path& folder);

} // namespace robustness
