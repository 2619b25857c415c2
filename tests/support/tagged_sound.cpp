// Sound files with the tags that taggers write, made with GStreamer's own
// muxers and encoders, or written byte by byte where a test needs a tag laid
// out in a particular way.
#include "mci/gst/handles.h"
#include "tests/support/sound_files.h"

#include <fstream>
#include <gst/gst.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace audiotest {

using gsthandles::BusPtr;
using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::MessagePtr;
using gsthandles::PipelinePtr;

namespace {

// The end of the pipeline between the tag injector and the file sink. FLAC's encoder writes the
// tags itself, while the other formats need a muxer after the encoder to hold them. A format
// outside this list throws while writeTaggedTone still builds its description, so no file has been
// touched by then.
const char* taggingEncoderFor(Format format) {
    switch (format) {
    case Format::mp3:
        // Constant bitrate: GStreamer's encoder writes no header that would
        // give a varying one's length.
        return "lamemp3enc target=bitrate bitrate=128 cbr=true ! id3mux write-v1=false "
               "write-v2=true";
    case Format::flac:
        return "flacenc";
    case Format::oggVorbis:
        return "vorbisenc ! oggmux";
    case Format::oggOpus:
        return "opusenc ! oggmux";
    case Format::m4a:
        return "avenc_aac ! mp4mux";
    default:
        throw std::invalid_argument("no tagging encoder for this format");
    }
}

// GStreamer's serialised tag list: quotes and backslashes escaped.
std::string quoted(const std::string& text) {
    std::string escaped = "\"";
    for (const char c : text) {
        // For example, the text say "hi" becomes "say \"hi\"", outer quotes included. Unescaped, a
        // quote in a title would end the value early.
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped + "\"";
}

// Title A and album B with no artist give title="A",album="B": the comma is put before an entry
// only when another already stands in the list.
std::string tagList(const SoundTags& tags) {
    std::string list;
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"title", tags.title},
          {"artist", tags.artist},
          {"album", tags.album}}) {
        if (!value.empty()) {
            list += (list.empty() ? "" : ",") + std::string(name) + "=" + quoted(value);
        }
    }
    return list;
}

// Runs a description to its end. It must hold elements named "tags" and "sink", which are looked
// up by name and given their values as properties, so neither the texts nor the path pass through
// the pipeline parser.
void run(const std::string& description, const SoundTags& tags, const std::filesystem::path& file) {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    GError* rawError = nullptr;
    GstElement* parsed =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &rawError);
    const ErrorPtr error(rawError);
    if (parsed == nullptr) {
        throw std::runtime_error("this machine cannot write tagged files: " + description);
    }
    // The parser hands back a floating reference; sinking it makes this pointer the owner.
    const PipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
    const ElementPtr tagger(gst_bin_get_by_name(GST_BIN(pipeline.get()), "tags"));
    g_object_set(tagger.get(), "tags", tagList(tags).c_str(), nullptr);
    const ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusPtr bus(gst_element_get_bus(pipeline.get()));
    // Other messages are dropped while waiting. End of stream comes only after the muxer has
    // written what it keeps for last, so the file is complete then. A null message means that the
    // 60 seconds ran out, and is treated as a failure.
    const MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) {
        throw std::runtime_error("could not write the tagged file " + file.string());
    }
}

// Four bytes, highest first, each carrying bitsPerByte bits. 300 becomes 00 00 01 2C with 8 bits
// and 00 00 02 2C with 7 (2 * 128 + 44). Bits above the fourth group are dropped, so with 7 bits
// the value must stay below 2^28.
std::string bigEndian(std::size_t value, unsigned bitsPerByte) {
    std::string bytes;
    for (int shift = static_cast<int>(3 * bitsPerByte); shift >= 0;
         shift -= static_cast<int>(bitsPerByte)) {
        bytes +=
            static_cast<char>((value >> static_cast<unsigned>(shift)) & ((1U << bitsPerByte) - 1U));
    }
    return bytes;
}

// A frame of version 3 or 4: its size is syncsafe in version 4 only.
std::string frame(const std::string& id, const std::string& content, int version) {
    // The size counts the content alone, not the ten bytes of id, size and flags before it. The
    // two zero bytes are the flags.
    return id + bigEndian(content.size(), version == 4 ? 7 : 8) + std::string(2, '\0') + content;
}

// Encoding 3 is UTF-8; version 3 knows only Latin-1 and UTF-16, which
// readers take the tests' ASCII texts in as well.
std::string textFrame(const std::string& id, const std::string& text, int version) {
    // The encoding byte counts as content: "Rock" gives a frame size of 5.
    return frame(id, std::string(1, version == 4 ? '\x03' : '\x00') + text, version);
}

} // namespace

void writeTaggedTone(const std::filesystem::path& file, Format format, const SoundTags& tags,
                     double seconds) {
    // 441 samples at 44100 Hz make a buffer of 10 ms, so 2.5 seconds are 250 buffers. A remainder
    // is cut off: 1.234 seconds give 123. The caps in the pipeline hold the source to that rate,
    // and audioresample converts for encoders that do not take it, such as Opus.
    const auto buffers = static_cast<long>(seconds * 100);
    run("audiotestsrc wave=sine freq=440 samplesperbuffer=441 num-buffers=" +
            std::to_string(buffers) +
            " ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! audioresample"
            " ! taginject name=tags ! " +
            taggingEncoderFor(format) + " ! filesink name=sink",
        tags, file);
}

void writeBehindId3v2Tag(const std::filesystem::path& sound, const std::filesystem::path& file,
                         int version, std::size_t pictureBytes, const SoundTags& tags) {
    using namespace std::string_literals;
    // Collected before anything is written, because the tag's header states their total size.
    std::string frames;
    if (pictureBytes > 0) {
        // Text encoding, MIME type, picture type 3 (front cover), description.
        std::string picture = "\x00image/jpeg\x00\x03"
                              "cover\x00"s;
        // The 19 bytes before it count too: 1000 picture bytes make a frame content of 1019. The
        // literal above is split after \x03 because the c of "cover" would otherwise be read as
        // another hex digit, and its s suffix keeps the embedded zeros.
        picture.append(pictureBytes, '\xAB');
        frames += frame("APIC", picture, version);
    }
    for (const auto& [id, text] : {std::pair<const char*, const std::string&>{"TIT2", tags.title},
                                   {"TPE1", tags.artist},
                                   {"TALB", tags.album}}) {
        if (!text.empty()) {
            frames += textFrame(id, text, version);
        }
    }
    std::ifstream input(sound, std::ios::binary);
    std::ofstream output(file, std::ios::binary);
    // The tag's own size is in 7-bit groups in both versions, unlike the frame sizes. Inserting a
    // stream buffer that yields no bytes sets the failure bit, so a missing or empty sound file
    // also ends in the exception below.
    output << "ID3"s << static_cast<char>(version) << "\x00\x00"s << bigEndian(frames.size(), 7)
           << frames << input.rdbuf();
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

} // namespace audiotest
