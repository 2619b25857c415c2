#include "mci/src/formats.h"

#include "mci/src/ascii_case.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace mci::detail {
namespace {

struct LeanChain {
    std::string_view extension;
    std::string_view chain;
    // Bytes the file must start with for the chain to be tried at all; empty
    // where a format may start with a tag or has no fixed signature.
    std::string_view signature;
};

// oggdemux, pulling from a file that is not Ogg at all, can search it for a
// page until the open gives up, so such a file goes to content detection,
// which refuses it at once.
constexpr std::string_view oggSignature = "OggS";

// id3demux strips ID3v2 and ID3v1 tags and passes untagged files through, so
// the parser never mistakes tag bytes for frames. Taggers put ID3v2 in front
// of FLAC too, and flacparse alone crawls through a cover picture for seconds.
constexpr std::array<LeanChain, 13> leanChains{{
    {"mp3", "id3demux ! mpegaudioparse ! mpg123audiodec", {}},
    {"wav", "wavparse", {}},
    {"flac", "id3demux ! flacparse ! flacdec", {}},
    {"ogg", "oggdemux ! vorbisdec", oggSignature},
    {"oga", "oggdemux ! vorbisdec", oggSignature},
    {"opus", "oggdemux ! opusdec", oggSignature},
    {"m4a", "qtdemux ! aacparse ! avdec_aac", {}},
    {"mp4", "qtdemux ! aacparse ! avdec_aac", {}},
    {"aac", "aacparse ! avdec_aac", {}},
    {"wma", "asfdemux ! avdec_wmav2", {}},
    {"aif", "aiffparse", {}},
    {"aiff", "aiffparse", {}},
    {"aifc", "aiffparse", {}},
}};

std::string_view extensionOf(std::string_view path) {
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Where the content starts: taggers put ID3v2 in front of any format.
std::streamoff afterId3v2Tag(std::ifstream& file) {
    std::array<unsigned char, 10> header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    if (file.gcount() != static_cast<std::streamsize>(header.size()) || header[0] != 'I' ||
        header[1] != 'D' || header[2] != '3') {
        return 0;
    }
    // The size is "syncsafe": seven bits a byte; a footer adds ten bytes.
    std::streamoff size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        size = (size << 7) | (header[i] & 0x7FU);
    }
    const bool hasFooter = (header[5] & 0x10U) != 0;
    return static_cast<std::streamoff>(header.size()) + size + (hasFooter ? 10 : 0);
}

bool startsWith(const std::string& path, std::string_view signature) {
    if (signature.empty()) {
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(afterId3v2Tag(file));
    std::string head(signature.size(), '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    return file.gcount() == static_cast<std::streamsize>(head.size()) && head == signature;
}

const LeanChain* entryFor(std::string_view path) {
    const std::string_view extension = extensionOf(path);
    const auto* found = std::ranges::find_if(leanChains, [extension](const LeanChain& entry) {
        return equalsIgnoringCase(entry.extension, extension);
    });
    return extension.empty() || found == leanChains.end() ? nullptr : found;
}

} // namespace

std::optional<std::string_view> leanChainFor(std::string_view path) {
    const LeanChain* entry = entryFor(path);
    return entry == nullptr ? std::nullopt : std::optional(entry->chain);
}

bool contentMayFit(const std::string& path) {
    const LeanChain* entry = entryFor(path);
    return entry == nullptr || startsWith(path, entry->signature);
}

} // namespace mci::detail
