#include "tests/robustness/corpus.h"

#include "tests/support/audio_support.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace robustness {
namespace {

namespace fs = std::filesystem;
using Kind = Recipe::Kind;

constexpr std::uint64_t defaultSeed = 20240611;
constexpr std::uint64_t perMillion = 1'000'000;

// Names promising a sound format, and none at all.
const std::vector<std::string> audioExtensions{"mp3", "wav", "flac", "ogg", "opus",
                                               "m4a", "aac", "aiff", "wma", ""};

// Cuts inside and just past the headers, where parsers decide what they read.
constexpr std::array<std::uint64_t, 12> headerCuts{1, 2, 3, 4, 8, 12, 16, 36, 44, 64, 128, 512};

std::string readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("could not write " + file.string());
    }
}

std::string randomBytes(std::uint64_t seed, std::uint64_t count) {
    std::mt19937_64 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFFU);
    }
    return bytes;
}

// ID3v2.4 header: the size is stored in four 7-bit groups.
std::string id3Header(std::uint64_t tagSize) {
    std::string header = "ID3";
    header += '\x04';
    header += '\x00';
    header += '\x00';
    for (int shift = 21; shift >= 0; shift -= 7) {
        header += static_cast<char>((tagSize >> static_cast<unsigned>(shift)) & 0x7FU);
    }
    return header;
}

class RecipeMaker {
public:
    explicit RecipeMaker(std::uint64_t seed) : generator_(seed) {}

    std::uint64_t below(std::uint64_t limit) { return generator_() % limit; }

    std::vector<Recipe> make() {
        for (const std::string& source : GoodFiles::extensions()) {
            addTruncations(source);
            addFlips(source);
            addOverwrites(source);
            addOtherContent(source);
        }
        for (const std::string& extension : audioExtensions) {
            add({Kind::empty, "", extension});
            for (int i = 0; i < 3; ++i) {
                Recipe noise{Kind::randomBytes, "", extension};
                noise.count = 1 + below(i == 0 ? 64 : 65536);
                noise.bytesSeed = generator_();
                add(noise);
            }
        }
        addId3Tags();
        return std::move(recipes_);
    }

private:
    void add(Recipe recipe) { recipes_.push_back(std::move(recipe)); }

    void addTruncations(const std::string& source) {
        for (const std::uint64_t bytes : headerCuts) {
            Recipe cut{Kind::truncated, source, source};
            cut.count = bytes; // absolute size
            add(cut);
        }
        for (int i = 0; i < 18; ++i) {
            Recipe cut{Kind::truncated, source, source};
            cut.offset = below(perMillion);
            add(cut);
        }
    }

    void addFlips(const std::string& source) {
        for (int i = 0; i < 30; ++i) {
            Recipe flips{Kind::flippedBits, source, source};
            flips.count = 1 + below(i < 10 ? 4 : 64);
            // A third of the files are hit in the headers only.
            flips.span = i % 3 == 0 ? 256 : 0;
            flips.bytesSeed = generator_();
            add(flips);
        }
    }

    void addOverwrites(const std::string& source) {
        for (int i = 0; i < 10; ++i) {
            Recipe overwrite{Kind::overwritten, source, source};
            overwrite.offset = i < 3 ? 0 : below(perMillion);
            overwrite.count = 1 + below(4096);
            overwrite.bytesSeed = generator_();
            add(overwrite);
        }
    }

    void addOtherContent(const std::string& source) {
        for (const std::string& extension : GoodFiles::extensions()) {
            if (extension != source) {
                add({Kind::otherContent, source, extension});
            }
        }
    }

    void addId3Tags() {
        constexpr std::uint64_t twentyMegabytes = 20ULL << 20U;
        constexpr std::uint64_t largestTag = (1ULL << 28U) - 1;
        for (const std::string& source : GoodFiles::extensions()) {
            Recipe huge{Kind::hugeId3Tag, source, source};
            huge.count = twentyMegabytes;
            add(huge);
        }
        Recipe lying{Kind::lyingId3Tag, "mp3", "mp3"};
        lying.count = largestTag;
        add(lying);
        Recipe lyingSmall{Kind::lyingId3Tag, "mp3", "mp3"};
        lyingSmall.count = 100'000;
        add(lyingSmall);
    }

    std::mt19937_64 generator_;
    std::vector<Recipe> recipes_;
};

std::string kindName(Kind kind) {
    switch (kind) {
    case Kind::truncated:
        return "truncated";
    case Kind::flippedBits:
        return "flipped";
    case Kind::overwritten:
        return "overwritten";
    case Kind::randomBytes:
        return "random";
    case Kind::empty:
        return "empty";
    case Kind::hugeId3Tag:
        return "huge-id3";
    case Kind::lyingId3Tag:
        return "lying-id3";
    case Kind::otherContent:
        return "other-content";
    }
    return "unknown";
}

std::uint64_t partOf(std::uint64_t size, std::uint64_t partsPerMillion) {
    return size * partsPerMillion / perMillion;
}

std::string truncated(const std::string& good, const Recipe& recipe) {
    const std::uint64_t size =
        recipe.count != 0 ? recipe.count : partOf(good.size(), recipe.offset);
    return good.substr(0, std::min<std::uint64_t>(size, good.size()));
}

std::string flipped(std::string bytes, const Recipe& recipe) {
    std::mt19937_64 generator(recipe.bytesSeed);
    const std::uint64_t span =
        recipe.span == 0 ? bytes.size() : std::min(recipe.span, bytes.size());
    for (std::uint64_t i = 0; i < recipe.count; ++i) {
        const std::uint64_t at = generator() % span;
        bytes[at] =
            static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1U << (generator() % 8)));
    }
    return bytes;
}

std::string overwritten(std::string bytes, const Recipe& recipe) {
    const std::uint64_t at = partOf(bytes.size(), recipe.offset);
    const std::string noise = randomBytes(recipe.bytesSeed, recipe.count);
    bytes.replace(at, std::min<std::uint64_t>(noise.size(), bytes.size() - at), noise);
    return bytes;
}

std::string contentOf(const Recipe& recipe, const GoodFiles& good) {
    std::string source = recipe.source.empty() ? std::string() : readBytes(good.of(recipe.source));
    switch (recipe.kind) {
    case Kind::truncated:
        return truncated(source, recipe);
    case Kind::flippedBits:
        return flipped(source, recipe);
    case Kind::overwritten:
        return overwritten(source, recipe);
    case Kind::randomBytes:
        return randomBytes(recipe.bytesSeed, recipe.count);
    case Kind::empty:
        return {};
    case Kind::hugeId3Tag:
        return id3Header(recipe.count) + std::string(recipe.count, '\0') + source;
    case Kind::lyingId3Tag:
        return id3Header(recipe.count) + source;
    case Kind::otherContent:
        return source;
    }
    return {};
}

} // namespace

std::string Recipe::describe() const {
    std::string text = kindName(kind);
    if (!source.empty()) {
        text += " from good." + source;
    }
    text += " under ." + (extension.empty() ? std::string("(none)") : extension);
    text += ", offset " + std::to_string(offset) + " ppm, count " + std::to_string(count) +
            ", span " + std::to_string(span) + ", bytes seed " + std::to_string(bytesSeed);
    return text;
}

std::vector<CorpusCase> corpusFor(std::uint64_t seed) {
    std::vector<CorpusCase> cases;
    for (Recipe& recipe : RecipeMaker(seed).make()) {
        const std::size_t index = cases.size();
        std::string name = std::to_string(index) + "-" + kindName(recipe.kind);
        if (!recipe.extension.empty()) {
            name += "." + recipe.extension;
        }
        cases.push_back({index, std::move(recipe), std::move(name)});
    }
    return cases;
}

std::uint64_t corpusSeed() {
    const char* chosen = std::getenv("SVIRAC_CORPUS_SEED");
    return chosen != nullptr && *chosen != '\0' ? std::stoull(chosen) : defaultSeed;
}

GoodFiles::GoodFiles(const fs::path& folder) : folder_(folder) {
    using audiotest::Format;
    const std::array<std::pair<std::string, Format>, 4> formats{{
        {"mp3", Format::mp3},
        {"wav", Format::wav},
        {"flac", Format::flac},
        {"ogg", Format::oggVorbis},
    }};
    for (const auto& [extension, format] : formats) {
        audiotest::writeTone(of(extension), format, 440.0, 1.0);
    }
}

fs::path GoodFiles::of(const std::string& extension) const {
    return folder_ / ("good." + extension);
}

const std::vector<std::string>& GoodFiles::extensions() {
    static const std::vector<std::string> names{"mp3", "wav", "flac", "ogg"};
    return names;
}

fs::path writeCase(const CorpusCase& testCase, const GoodFiles& good, const fs::path& folder) {
    fs::path file = folder / testCase.fileName;
    writeBytes(file, contentOf(testCase.recipe, good));
    return file;
}

} // namespace robustness
