#include "mci/src/formats.h"

#include "mci/gst/handles.h"
#include "mci/src/ascii_case.h"

#include <algorithm>
#include <array>
#include <gst/base/gsttypefindhelper.h>
#include <string>

namespace mci::detail {
namespace {

using gsthandles::CapsPtr;

enum class Format { mp3, wav, flac, oggVorbis, oggOpus, oggFlac, mp4Aac, adtsAac, wma, aiff };

bool startsWith(Head head, std::string_view bytes, std::size_t at = 0) {
    return head.size() >= at + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char expected, std::uint8_t byte) {
                          return static_cast<std::uint8_t>(expected) == byte;
                      });
}

// An MPEG audio frame header: eleven sync bits, then no reserved version,
// layer, bitrate or sample rate.
bool startsAsMpegAudio(Head head) {
    if (head.size() < 4 || head[0] != 0xFF || (head[1] & 0xE0U) != 0xE0U) {
        return false;
    }
    const unsigned version = (head[1] >> 3U) & 3U;
    const unsigned layer = (head[1] >> 1U) & 3U;
    const unsigned bitrate = head[2] >> 4U;
    const unsigned rate = (head[2] >> 2U) & 3U;
    return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && rate != 3;
}

// An ADTS header: twelve sync bits, layer 0, a known sample rate and a frame
// at least as long as its header.
bool startsAsAdts(Head head) {
    constexpr unsigned sampleRates = 13;
    constexpr unsigned headerBytes = 7;
    if (head.size() < headerBytes || head[0] != 0xFF || (head[1] & 0xF6U) != 0xF0U) {
        return false;
    }
    const unsigned frameLength = ((head[3] & 3U) << 11U) | (head[4] << 3U) | (head[5] >> 5U);
    return ((head[2] >> 2U) & 0xFU) < sampleRates && frameLength >= headerBytes;
}

bool startsAsWav(Head head) {
    return (startsWith(head, "RIFF") || startsWith(head, "RF64") || startsWith(head, "BW64")) &&
           startsWith(head, "WAVE", 8);
}

bool startsAsAiff(Head head) {
    return startsWith(head, "FORM") && (startsWith(head, "AIFF", 8) || startsWith(head, "AIFC", 8));
}

bool startsAsMp4(Head head) {
    return startsWith(head, "ftyp", 4);
}

bool startsAsAsf(Head head) {
    constexpr std::string_view asfHeaderGuid{
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};
    return startsWith(head, asfHeaderGuid);
}

// An Ogg stream names its codec in the first packet of its first page, right
// after the page header and its table of segment lengths.
bool startsAsOggWith(Head head, std::string_view codecMagic) {
    constexpr std::size_t pageHeaderBytes = 27;
    if (!startsWith(head, "OggS") || head.size() <= pageHeaderBytes) {
        return false;
    }
    return startsWith(head, codecMagic, pageHeaderBytes + head[pageHeaderBytes - 1]);
}

bool startsAs(Format format, Head head) {
    switch (format) {
    case Format::mp3:
        return startsAsMpegAudio(head);
    case Format::wav:
        return startsAsWav(head);
    case Format::flac:
        return startsWith(head, "fLaC");
    case Format::oggVorbis:
        return startsAsOggWith(head, "\x01vorbis");
    case Format::oggOpus:
        return startsAsOggWith(head, "OpusHead");
    case Format::oggFlac:
        return startsAsOggWith(head, "\x7F"
                                     "FLAC");
    case Format::mp4Aac:
        return startsAsMp4(head);
    case Format::adtsAac:
        return startsAsAdts(head);
    case Format::wma:
        return startsAsAsf(head);
    case Format::aiff:
        return startsAsAiff(head);
    }
    return false;
}

// id3demux reads the words of an ID3v2 tag in front and strips the ID3v1 tag
// at the end, and passes untagged files through, so the parser never
// mistakes tag bytes for frames.
std::string_view chainOf(Format format) {
    switch (format) {
    case Format::mp3:
        return "id3demux ! mpegaudioparse ! mpg123audiodec";
    case Format::wav:
        return "wavparse";
    case Format::flac:
        return "id3demux ! flacparse ! flacdec";
    case Format::oggVorbis:
        return "oggdemux ! vorbisdec";
    case Format::oggOpus:
        return "oggdemux ! opusdec";
    case Format::oggFlac:
        return "oggdemux ! flacparse ! flacdec";
    case Format::mp4Aac:
        return "qtdemux ! aacparse ! avdec_aac";
    case Format::adtsAac:
        return "aacparse ! avdec_aac";
    case Format::wma:
        return "asfdemux ! avdec_wmav2";
    case Format::aiff:
        return "aiffparse";
    }
    return {};
}

// In the order content is tried: fixed signatures first, the frame headers
// of formats without one last.
constexpr std::array<Format, 10> byContent{
    Format::wav,    Format::flac, Format::oggVorbis, Format::oggOpus, Format::oggFlac,
    Format::mp4Aac, Format::wma,  Format::aiff,      Format::adtsAac, Format::mp3,
};

struct Extension {
    std::string_view name;
    Format format;
};

constexpr std::array<Extension, 13> extensions{{
    {"mp3", Format::mp3},
    {"wav", Format::wav},
    {"flac", Format::flac},
    {"ogg", Format::oggVorbis},
    {"oga", Format::oggVorbis},
    {"opus", Format::oggOpus},
    {"m4a", Format::mp4Aac},
    {"mp4", Format::mp4Aac},
    {"aac", Format::adtsAac},
    {"wma", Format::wma},
    {"aif", Format::aiff},
    {"aiff", Format::aiff},
    {"aifc", Format::aiff},
}};

std::optional<Format> formatNamedBy(const FileName& name) {
    const std::string& extension = name.extension();
    const auto* found = std::ranges::find_if(extensions, [&extension](const Extension& entry) {
        return equalsIgnoringCase(entry.name, extension);
    });
    if (extension.empty() || found == extensions.end()) {
        return std::nullopt;
    }
    return found->format;
}

std::optional<Format> formatStartingAs(Head head) {
    const auto* found =
        std::ranges::find_if(byContent, [head](Format format) { return startsAs(format, head); });
    return found == byContent.end() ? std::nullopt : std::optional(*found);
}

// What GStreamer's typefinders call formats that have a lean chain, found
// where the content does not start with a frame: an MP3 after some junk.
std::optional<Format> formatOfCaps(const GstCaps* caps) {
    const GstStructure* type = gst_caps_get_structure(caps, 0);
    const std::string_view name = gst_structure_get_name(type);
    gint mpegVersion = 0;
    if (name == "audio/mpeg" && gst_structure_get_int(type, "mpegversion", &mpegVersion) != FALSE) {
        const char* framing = gst_structure_get_string(type, "stream-format");
        if (mpegVersion == 1) {
            return Format::mp3;
        }
        if (framing != nullptr && std::string_view(framing) == "adts") {
            return Format::adtsAac;
        }
        return std::nullopt;
    }
    constexpr std::array<std::pair<std::string_view, Format>, 5> types{{
        {"audio/x-wav", Format::wav},
        {"audio/x-flac", Format::flac},
        {"audio/x-m4a", Format::mp4Aac},
        {"video/x-ms-asf", Format::wma},
        {"audio/x-aiff", Format::aiff},
    }};
    const auto* found =
        std::ranges::find_if(types, [name](const auto& entry) { return entry.first == name; });
    return found == types.end() ? std::nullopt : std::optional(found->second);
}

// The typefinders are among the plugins GStreamer starts with.
CapsPtr typeFound(const FileName& name, Head head) {
    const std::string& extension = name.extension();
    return CapsPtr(gst_type_find_helper_for_data_with_extension(
        nullptr, head.data(), head.size(), extension.empty() ? nullptr : extension.c_str(),
        nullptr));
}

// The lean chain the name promises when the content starts as it does, else
// the lean chain of the format the content starts as; nothing when the first
// bytes alone tell neither (no typefinder is asked).
std::optional<std::string_view> leanChainFor(const FileName& name, Head head) {
    if (const auto named = formatNamedBy(name); named && startsAs(*named, head)) {
        return chainOf(*named);
    }
    if (const auto found = formatStartingAs(head)) {
        return chainOf(*found);
    }
    return std::nullopt;
}

// The lean chain the name's extension promises, the content unseen.
std::optional<std::string_view> chainNamedBy(const FileName& name) {
    const auto format = formatNamedBy(name);
    return format ? std::optional(chainOf(*format)) : std::nullopt;
}

} // namespace

std::optional<std::string_view> chainFor(const FileName& name, Head head) {
    if (const auto lean = leanChainFor(name, head)) {
        return lean;
    }
    if (head.empty()) {
        return std::nullopt;
    }
    const CapsPtr caps = typeFound(name, head);
    if (!caps) {
        return std::nullopt;
    }
    const auto format = formatOfCaps(caps.get());
    return format ? chainOf(*format) : contentDetectionChain;
}

std::optional<std::string_view> startingChainFor(const FileName& name, Head head) {
    if (const auto lean = leanChainFor(name, head)) {
        return lean;
    }
    return chainNamedBy(name);
}

bool readsId3Tags(std::string_view chain) {
    return chain.starts_with("id3demux ");
}

bool namedAsSound(const FileName& name) {
    return formatNamedBy(name).has_value();
}

} // namespace mci::detail
