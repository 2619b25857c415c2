/*
 * Builds a repeatable set of damaged, mislabelled and odd sound files for robustness tests. A seed
 * is turned into a list of recipes, small descriptions of what to do to which good file, and saved
 * fuzzer findings are added at the end. Bytes are made only when writeCase is called, from the
 * recipe and the good files that GoodFiles wrote earlier. The same seed and good files thus give
 * the same cases, and a recipe's description is enough to tell how its file came about.
 */
#include "tests/robustness/corpus.h"

#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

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

// A file that cannot be opened reads as empty, without an error, so a wrong path shows up only as
// missing content.
std::string readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open as well as a failed write, since writing to a stream that did
    // not open fails too.
    if (!stream) {
        throw std::runtime_error("could not write " + file.string());
    }
}

std::string randomBytes(std::uint64_t seed, std::uint64_t count) {
    std::mt19937_64 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        // Takes the low eight bits of one draw per byte, so a given seed and count always yield
        // the same noise.
        byte = static_cast<char>(generator() & 0xFFU);
    }
    return bytes;
}

// ID3v2.4 header: the size is stored in four 7-bit groups.
std::string id3Header(std::uint64_t tagSize) {
    std::string header = "ID3";
    // The version and flag bytes are added one at a time because two of them are zero, and a
    // string literal would end at the first.
    header += '\x04';
    header += '\x00';
    header += '\x00';
    // Goes from the highest group to the lowest. For 20 MB, 20971520 bytes, the groups are 10, 0,
    // 0, 0; the largest size that fits, 2^28 - 1, gives 127 four times.
    for (int shift = 21; shift >= 0; shift -= 7) {
        header += static_cast<char>((tagSize >> static_cast<unsigned>(shift)) & 0x7FU);
    }
    return header;
}

// Turns one seed into the full list of generated recipes. The random choices come from a single
// generator in a fixed order, so adding, removing or moving a draw changes the recipes drawn after
// it for the same seed.
class RecipeMaker {
public:
    explicit RecipeMaker(std::uint64_t seed) : generator_(seed) {}

    // Returns 0 to limit - 1; limit must not be 0. The standard fixes the engine's numbers but not
    // those of its distributions, so a plain remainder gives the same corpus with every standard
    // library.
    std::uint64_t below(std::uint64_t limit) { return generator_() % limit; }

    // Makes 772 recipes: 78 for each of the nine sources (30 cuts, 30 flips, 10 overwrites, 8
    // under other extensions), 40 empty or random files, 11 with ID3 tags and 19 made by hand. The
    // list is moved out at the end, so this is meant to be called once per object.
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
                // The first of the three is tiny, 1 to 64 bytes; the others run up to 65536.
                noise.count = 1 + below(i == 0 ? 64 : 65536);
                noise.bytesSeed = generator_();
                add(noise);
            }
        }
        addId3Tags();
        addMadeByHand();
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
            // The place of the cut is given in parts per million because the file's size is not
            // known yet. The count stays unset, which is how truncated() tells this from an
            // absolute size.
            cut.offset = below(perMillion);
            add(cut);
        }
    }

    void addFlips(const std::string& source) {
        for (int i = 0; i < 30; ++i) {
            Recipe flips{Kind::flippedBits, source, source};
            // The first ten files get 1 to 4 flips, the other twenty up to 64.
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
            // Three of the ten overwrites start at the first byte and so destroy the header; the
            // rest land anywhere in the file.
            overwrite.offset = i < 3 ? 0 : below(perMillion);
            overwrite.count = 1 + below(4096);
            overwrite.bytesSeed = generator_();
            add(overwrite);
        }
    }

    void addOtherContent(const std::string& source) {
        for (const std::string& extension : GoodFiles::extensions()) {
            // The source's own extension is skipped, since that would be the undamaged file.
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
        // Only the header is written for these, with none of the tag bytes it promises, so the
        // size points past data that is really the sound.
        Recipe lying{Kind::lyingId3Tag, "mp3", "mp3"};
        lying.count = largestTag;
        add(lying);
        Recipe lyingSmall{Kind::lyingId3Tag, "mp3", "mp3"};
        lyingSmall.count = 100'000;
        add(lyingSmall);
    }

    // What mutation found in chunked formats: a chunk claiming all the
    // bytes there could be, a file's start repeated inside it, and headers
    // whose promises hold no sound.
    void addMadeByHand() {
        constexpr std::uint64_t middle = perMillion / 2;
        constexpr std::uint64_t copied = 4096;
        for (const auto& [source, chunk] : std::array<std::pair<const char*, const char*>, 4>{
                 {{"aiff", "COMM"}, {"aiff", "SSND"}, {"wav", "fmt "}, {"wav", "data"}}}) {
            // Each chunk name is searched for in the good file, and the four size bytes after it
            // are overwritten.
            Recipe maxed{Kind::sizeMaxed, source, source};
            maxed.marker = chunk;
            add(maxed);
        }
        for (const std::string& source : GoodFiles::extensions()) {
            Recipe repeated{Kind::copiedWithin, source, source};
            repeated.offset = middle;
            repeated.count = copied;
            add(repeated);
        }
        add({Kind::headerOnly, "", "wav"});
        add({Kind::headerOnly, "", "aiff"});
        // The rate travels in count and the channels in span, fields that mean something else for
        // other kinds. Of these four pairs only the first, 2,000,000,000 Hz with one channel, has
        // a required verdict.
        for (const auto& [rate, channels] : std::array<std::pair<std::uint64_t, std::uint64_t>, 4>{
                 {{2'000'000'000, 1}, {0, 1}, {44100, 0}, {44100, 40}}}) {
            Recipe declared{Kind::declaredRate, "", "wav"};
            declared.count = rate;
            declared.span = channels;
            add(declared);
        }
    }

    std::mt19937_64 generator_;
    std::vector<Recipe> recipes_;
};

// A finding as the fuzzer reads it (fuzz/fuzz_file_content.cpp): up to eight
// letters or digits and a newline give the extension, the rest is the file;
// an input that does not start so is all file, under no extension.
std::pair<std::string, std::string> extensionAndContent(const std::string& bytes) {
    constexpr std::size_t longestExtension = 8;
    const auto newline = bytes.find('\n');
    // Without a newline find returns npos, which is larger than 8, so the comparison fails before
    // newline is used as an offset. The content "wav\nRIFF" gives "wav" and "RIFF"; a newline as
    // the very first byte gives an empty extension and is still removed.
    const bool named =
        newline <= longestExtension &&
        std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(newline),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (!named) {
        return {{}, bytes};
    }
    return {bytes.substr(0, newline), bytes.substr(newline + 1)};
}

std::vector<Recipe> fuzzFindings() {
    std::vector<Recipe> found;
    std::vector<fs::path> files;
    std::error_code noFindings;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception, and the corpus simply has no findings.
    for (const auto& entry : fs::directory_iterator(FUZZ_FINDINGS_DIR, noFindings)) {
        files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps each finding's index and file name the same
    // from run to run.
    std::ranges::sort(files);
    for (const fs::path& file : files) {
        Recipe recipe{Kind::found, "", extensionAndContent(readBytes(file)).first};
        // Only the path is kept. contentOf reads the file again when the case is written, so the
        // finding has to stay in place until then.
        recipe.marker = file.string();
        found.push_back(std::move(recipe));
    }
    return found;
}

std::string kindName(Kind kind) {
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // kind added without a name.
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
    case Kind::sizeMaxed:
        return "size-maxed";
    case Kind::copiedWithin:
        return "copied-within";
    case Kind::headerOnly:
        return "header-only";
    case Kind::declaredRate:
        return "declared-rate";
    case Kind::found:
        return "found";
    }
    return "unknown";
}

std::uint64_t partOf(std::uint64_t size, std::uint64_t partsPerMillion) {
    // Multiplies before dividing, or any share below the whole would round down to 0: 7000 bytes
    // at 250,000 parts give 1750. Offsets are drawn below one million, so the result stays inside
    // a file that is not empty.
    return size * partsPerMillion / perMillion;
}

std::string truncated(const std::string& good, const Recipe& recipe) {
    const std::uint64_t size =
        recipe.count != 0 ? recipe.count : partOf(good.size(), recipe.offset);
    // A cut beyond the end leaves the file whole: a count of 512 on 300 bytes keeps all 300.
    return good.substr(0, std::min<std::uint64_t>(size, good.size()));
}

std::string flipped(std::string bytes, const Recipe& recipe) {
    // Seeded from the recipe alone, so one case can be rebuilt without making those before it.
    std::mt19937_64 generator(recipe.bytesSeed);
    const std::uint64_t span =
        recipe.span == 0 ? bytes.size() : std::min(recipe.span, bytes.size());
    for (std::uint64_t i = 0; i < recipe.count; ++i) {
        const std::uint64_t at = generator() % span;
        // XOR with a single set bit inverts just that bit. Two flips may hit the same bit and
        // cancel out, so the count is an upper limit on the changes.
        bytes[at] =
            static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1U << (generator() % 8)));
    }
    return bytes;
}

std::string overwritten(std::string bytes, const Recipe& recipe) {
    const std::uint64_t at = partOf(bytes.size(), recipe.offset);
    const std::string noise = randomBytes(recipe.bytesSeed, recipe.count);
    // All of the noise goes in even near the end, where the file grows: 300 bytes placed at 900 of
    // 1000 replace the last 100 and leave 1200.
    bytes.replace(at, std::min<std::uint64_t>(noise.size(), bytes.size() - at), noise);
    return bytes;
}

std::string sizeMaxed(std::string bytes, const Recipe& recipe) {
    const auto at = bytes.find(recipe.marker);
    // Only the first match is changed, and only if four bytes follow it; otherwise the file stays
    // as it was. Four 0xFF bytes are the largest size in either byte order, so this serves both
    // WAV and AIFF.
    if (at != std::string::npos && at + recipe.marker.size() + 4 <= bytes.size()) {
        bytes.replace(at + recipe.marker.size(), 4, 4, '\xFF');
    }
    return bytes;
}

std::string copiedWithin(std::string bytes, const Recipe& recipe) {
    const std::uint64_t at = partOf(bytes.size(), recipe.offset);
    const std::string start = bytes.substr(0, recipe.count);
    // As with overwriting, the file can grow: in one of 6000 bytes the 4096 copied to offset 3000
    // replace 3000 and leave 7096.
    bytes.replace(at, std::min<std::uint64_t>(start.size(), bytes.size() - at), start);
    return bytes;
}

// Bridges the helpers that write to a path and the callers here that want bytes. The file is read
// back before the temporary folder object is destroyed.
std::string madeWith(const std::function<void(const fs::path&)>& write) {
    const audiotest::TempDir dir("svirac-corpus-case");
    const fs::path file = dir / "case";
    write(file);
    return readBytes(file);
}

std::string contentOf(const Recipe& recipe, const GoodFiles& good) {
    // Kinds made from nothing have an empty source and read no good file.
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
        // The zeros fill exactly the size the header declares, so the tag is valid and the sound
        // begins right after it.
        return id3Header(recipe.count) + std::string(recipe.count, '\0') + source;
    case Kind::lyingId3Tag:
        return id3Header(recipe.count) + source;
    case Kind::otherContent:
        return source;
    case Kind::sizeMaxed:
        return sizeMaxed(source, recipe);
    case Kind::copiedWithin:
        return copiedWithin(source, recipe);
    case Kind::headerOnly:
        return madeWith([&recipe](const fs::path& file) {
            audiotest::writeHeaderOnly(file, recipe.extension == "wav" ? audiotest::Format::wav
                                                                       : audiotest::Format::aiff);
        });
    case Kind::declaredRate:
        return madeWith([&recipe](const fs::path& file) {
            constexpr std::uint32_t frames = 4410;
            // Both casts keep the value for the recipes made here: the highest rate,
            // 2,000,000,000, fits in 32 bits and the channels go no higher than 40.
            audiotest::writePcmWav(file, static_cast<std::uint32_t>(recipe.count),
                                   static_cast<std::uint16_t>(recipe.span), frames);
        });
    case Kind::found:
        return extensionAndContent(readBytes(recipe.marker)).second;
    }
    return {};
}

} // namespace

// Gives every field that shapes the content, so a failing case can be rebuilt by hand. Offset is
// always labelled ppm and count is a plain number, whose meaning depends on the kind.
std::string Recipe::describe() const {
    std::string text = kindName(kind);
    if (!source.empty()) {
        text += " from good." + source;
    }
    text += " under ." + (extension.empty() ? std::string("(none)") : extension);
    text += ", offset " + std::to_string(offset) + " ppm, count " + std::to_string(count) +
            ", span " + std::to_string(span) + ", bytes seed " + std::to_string(bytesSeed);
    if (!marker.empty()) {
        text += ", " + marker;
    }
    return text;
}

std::vector<CorpusCase> corpusFor(std::uint64_t seed) {
    std::vector<CorpusCase> cases;
    std::vector<Recipe> recipes = RecipeMaker(seed).make();
    // Findings go after the generated recipes, so a new one does not shift the index of any
    // generated case.
    std::ranges::move(fuzzFindings(), std::back_inserter(recipes));
    for (Recipe& recipe : recipes) {
        const std::size_t index = cases.size();
        // The index leads the name and keeps it unique, as many cases share both kind and
        // extension. The name is built before the recipe is moved into the case below.
        std::string name = std::to_string(index) + "-" + kindName(recipe.kind);
        if (!recipe.extension.empty()) {
            name += "." + recipe.extension;
        }
        cases.push_back({index, std::move(recipe), std::move(name)});
    }
    return cases;
}

// Gives the answer the service must return where the recipe settles it, and nullopt where several
// are acceptable. Flipped, cut or overwritten files fall in the second group, since the damage may
// or may not hit something that matters.
std::optional<MCIERROR> requiredVerdict(const Recipe& recipe) {
    constexpr std::uint64_t beyondAnyRate = 1'000'000'000;
    switch (recipe.kind) {
    case Kind::empty:
        return mci::damagedFile;
    case Kind::otherContent:
    // The sound itself is intact in these, under a wrong extension or behind a long but honest
    // tag, so they must open.
    case Kind::hugeId3Tag:
        return mci::ok;
    case Kind::headerOnly:
        return mci::noSound;
    case Kind::declaredRate:
        if (recipe.count > beyondAnyRate && recipe.span > 0) {
            return mci::noSound;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::uint64_t corpusSeed() {
    const char* chosen = std::getenv("SVIRAC_CORPUS_SEED");
    // An empty variable counts as unset. Text that does not start with a number makes stoull
    // throw, which stops the run instead of quietly using another seed.
    return chosen != nullptr && *chosen != '\0' ? std::stoull(chosen) : defaultSeed;
}

GoodFiles::GoodFiles(const fs::path& folder) : folder_(folder) {
    using audiotest::Format;
    // Short, since every file that opens is played to its end, twice.
    constexpr double seconds = 0.3;
    const std::array<std::pair<std::string, Format>, 9> formats{{
        {"mp3", Format::mp3},
        {"wav", Format::wav},
        {"flac", Format::flac},
        {"ogg", Format::oggVorbis},
        {"opus", Format::oggOpus},
        {"m4a", Format::m4a},
        {"aac", Format::aac},
        {"wma", Format::wma},
        {"aiff", Format::aiff},
    }};
    // Uses of(), which needs folder_, already set by the initializer list. The extensions in this
    // table must match those of extensions(), or a recipe would name a good file that was never
    // written and read it as empty.
    for (const auto& [extension, format] : formats) {
        audiotest::writeTone(of(extension), format, 440.0, seconds);
    }
}

fs::path GoodFiles::of(const std::string& extension) const {
    return folder_ / ("good." + extension);
}

const std::vector<std::string>& GoodFiles::extensions() {
    // The order matters as well as the content: RecipeMaker draws its random numbers while walking
    // this list, so reordering it changes the corpus for every seed.
    static const std::vector<std::string> names{"mp3", "wav", "flac", "ogg", "opus",
                                                "m4a", "aac", "wma",  "aiff"};
    return names;
}

// Makes the content on each call and keeps nothing in memory. An existing file of the same name is
// replaced, and a failed write throws.
fs::path writeCase(const CorpusCase& testCase, const GoodFiles& good, const fs::path& folder) {
    fs::path file = folder / testCase.fileName;
    writeBytes(file, contentOf(testCase.recipe, good));
    return file;
}

} // namespace robustness
