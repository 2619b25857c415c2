// Damaged sound files, made at test time from good ones by a seeded generator,
// so that a failing file can be made again from its seed and index.
#pragma once

#include "mci/mci.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
        sizeMaxed,    // the 32-bit size after the first `marker` set to all ones
        copiedWithin, // the first `count` bytes copied over the file at `offset`
        headerOnly,   // a WAV or AIFF header promising sound, and none
        declaredRate, // a plain WAV of a tenth of a second declaring `count` Hz
        found,        // the bytes of a file the file-content fuzzer found, `marker`
    };

    Kind kind = Kind::empty;
    std::string source;       // extension of the good file it starts from, or empty
    std::string extension;    // extension of the damaged file
    std::uint64_t offset = 0; // parts per million of the source's size, for cuts and overwrites
    std::uint64_t count = 0;
    std::uint64_t span = 0; // 0: the whole file
    std::uint64_t bytesSeed = 0;
    std::string marker{}; // a chunk's name for sizeMaxed, a file for found

    std::string describe() const;
};

struct CorpusCase {
    std::size_t index = 0;
    Recipe recipe;
    std::string fileName; // unique within the corpus
};

// The whole corpus for a seed, in a fixed order: the generated cases, then
// those the fuzzer found (in FUZZ_FINDINGS_DIR, as it writes them: the name's
// extension, a newline, then the content).
std::vector<CorpusCase> corpusFor(std::uint64_t seed);

// The verdict a case must get, where only one is right.
std::optional<MCIERROR> requiredVerdict(const Recipe& recipe);

// The seed in SVIRAC_CORPUS_SEED, or a fixed one.
std::uint64_t corpusSeed();

// Good short tones, one per format the service plays, named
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
