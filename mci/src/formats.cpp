#include "formats.h"

#include "ascii_case.h"

#include <algorithm>
#include <array>

namespace mci::detail {
namespace {

struct LeanChain {
    std::string_view extension;
    std::string_view chain;
};

// id3demux strips ID3v2 and ID3v1 tags and passes untagged files through, so
// the parser never mistakes tag bytes for frames. Taggers put ID3v2 in front
// of FLAC too, and flacparse alone crawls through a cover picture for seconds.
constexpr std::array<LeanChain, 13> leanChains{{
    {"mp3", "id3demux ! mpegaudioparse ! mpg123audiodec"},
    {"wav", "wavparse"},
    {"flac", "id3demux ! flacparse ! flacdec"},
    {"ogg", "oggdemux ! vorbisdec"},
    {"oga", "oggdemux ! vorbisdec"},
    {"opus", "oggdemux ! opusdec"},
    {"m4a", "qtdemux ! aacparse ! avdec_aac"},
    {"mp4", "qtdemux ! aacparse ! avdec_aac"},
    {"aac", "aacparse ! avdec_aac"},
    {"wma", "asfdemux ! avdec_wmav2"},
    {"aif", "aiffparse"},
    {"aiff", "aiffparse"},
    {"aifc", "aiffparse"},
}};

std::string_view extensionOf(std::string_view path) {
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

} // namespace

std::optional<std::string_view> leanChainFor(std::string_view path) {
    const std::string_view extension = extensionOf(path);
    const auto* found = std::ranges::find_if(leanChains, [extension](const LeanChain& entry) {
        return equalsIgnoringCase(entry.extension, extension);
    });
    if (extension.empty() || found == leanChains.end()) {
        return std::nullopt;
    }
    return found->chain;
}

} // namespace mci::detail
