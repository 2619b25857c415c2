#include "mci/gst/handles.h"
#include "tests/support/audio_support.h"

#include <cmath>
#include <fstream>
#include <gst/gst.h>
#include <iterator>
#include <memory>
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

constexpr int toneRate = 44100;

void initializeGstreamerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Encoder and muxer between the raw tone and the file.
const char* encoderFor(Format format) {
    switch (format) {
    case Format::mp3:
        return "lamemp3enc target=bitrate bitrate=128 cbr=true";
    case Format::mp3Tagged:
        return "lamemp3enc target=bitrate bitrate=128 cbr=true ! taginject name=tags"
               " ! id3mux write-v1=true write-v2=true";
    case Format::wav:
        return "wavenc";
    case Format::flac:
        return "flacenc";
    case Format::oggVorbis:
        return "vorbisenc ! oggmux";
    case Format::oggOpus:
        return "opusenc ! oggmux";
    case Format::oggFlac:
        return "flacenc ! oggmux";
    case Format::m4a:
        return "avenc_aac ! mp4mux";
    case Format::aac:
        return "avenc_aac ! aacparse ! audio/mpeg,stream-format=adts";
    case Format::aiff:
        return "aiffmux";
    case Format::wma:
        return "avenc_wmav2 ! asfmux";
    case Format::wavPack:
        return "wavpackenc";
    }
    return "";
}

PipelinePtr parsePipeline(const std::string& description) {
    initializeGstreamerOnce();
    GError* rawError = nullptr;
    GstElement* parsed =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &rawError);
    const ErrorPtr error(rawError);
    if (parsed == nullptr) {
        return nullptr;
    }
    return PipelinePtr(GST_ELEMENT(gst_object_ref_sink(parsed)));
}

PipelinePtr makePipeline(Format format, int rate = toneRate) {
    return parsePipeline(std::string("audiotestsrc name=tone wave=sine samplesperbuffer=") +
                         std::to_string(rate / 100) + " ! audio/x-raw,rate=" +
                         std::to_string(rate) + ",channels=1 ! audioconvert ! audioresample ! " +
                         encoderFor(format) + " ! filesink name=sink");
}

ElementPtr childNamed(GstElement* pipeline, const char* name) {
    return ElementPtr(gst_bin_get_by_name(GST_BIN(pipeline), name));
}

// A long comment makes the ID3v2 tag many frames long, as cover art would.
void tagForTest(GstElement* pipeline) {
    const ElementPtr tags = childNamed(pipeline, "tags");
    if (!tags) {
        return;
    }
    const std::string comment(8000, 'c');
    const std::string tagList =
        "title=\"Svirac test tone\",artist=\"Svirac\",comment=\"" + comment + "\"";
    g_object_set(tags.get(), "tags", tagList.c_str(), nullptr);
}

void runToEnd(GstElement* pipeline, const std::filesystem::path& file) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const BusPtr bus(gst_element_get_bus(pipeline));
    const MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) {
        throw std::runtime_error("could not write the tone file " + file.string());
    }
}

void writeToneAt(const std::filesystem::path& file, Format format, double frequencyHz,
                 double seconds, int rate) {
    const PipelinePtr pipeline = makePipeline(format, rate);
    if (!pipeline) {
        throw std::runtime_error("this machine cannot encode the requested format");
    }
    const ElementPtr tone = childNamed(pipeline.get(), "tone");
    const auto buffers = static_cast<gint>(std::lround(seconds * 100));
    g_object_set(tone.get(), "freq", frequencyHz, "num-buffers", buffers, nullptr);
    const ElementPtr sink = childNamed(pipeline.get(), "sink");
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    tagForTest(pipeline.get());
    runToEnd(pipeline.get(), file);
}

void writeRepeated(const std::filesystem::path& file, Format format, double seconds) {
    constexpr double pieceSeconds = 10.0;
    const std::filesystem::path piece = file.string() + ".piece";
    writeTone(piece, format, 440.0, pieceSeconds);
    std::ifstream input(piece, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(input),
                            std::istreambuf_iterator<char>()};
    std::filesystem::remove(piece);
    std::ofstream output(file, std::ios::binary);
    for (long i = 0; i < std::lround(seconds / pieceSeconds); ++i) {
        output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

void remuxAdtsIntoMp4(const std::filesystem::path& adts, const std::filesystem::path& file) {
    const PipelinePtr pipeline = parsePipeline("filesrc name=source ! aacparse ! mp4mux ! "
                                               "filesink name=sink");
    const ElementPtr source = childNamed(pipeline.get(), "source");
    g_object_set(source.get(), "location", adts.c_str(), nullptr);
    const ElementPtr sink = childNamed(pipeline.get(), "sink");
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    runToEnd(pipeline.get(), file);
}

} // namespace

bool canWrite(Format format) {
    return makePipeline(format) != nullptr;
}

void writeTone(const std::filesystem::path& file, Format format, double frequencyHz,
               double seconds) {
    writeToneAt(file, format, frequencyHz, seconds, toneRate);
}

void writeLongTone(const std::filesystem::path& file, Format format, double seconds) {
    switch (format) {
    case Format::mp3:
    case Format::aac:
        writeRepeated(file, format, seconds);
        return;
    case Format::m4a: {
        const std::filesystem::path adts = file.string() + ".aac";
        writeRepeated(adts, Format::aac, seconds);
        remuxAdtsIntoMp4(adts, file);
        std::filesystem::remove(adts);
        return;
    }
    case Format::wma:
        // The encoder takes a minute for an hour at the usual rate.
        writeToneAt(file, format, 440.0, seconds, 8000);
        return;
    default:
        throw std::invalid_argument("no quick way to write a long tone in this format");
    }
}

namespace {

// ID3v2 sizes: seven bits a byte, most significant first.
std::string syncsafe(std::size_t size) {
    std::string bytes;
    for (int shift = 21; shift >= 0; shift -= 7) {
        bytes += static_cast<char>((size >> static_cast<unsigned>(shift)) & 0x7FU);
    }
    return bytes;
}

} // namespace

void writeWithCoverPicture(const std::filesystem::path& sound, const std::filesystem::path& file,
                           std::size_t pictureBytes) {
    // Text encoding, MIME type, picture type 3 (front cover), description.
    using namespace std::string_literals;
    std::string frame = "\x00image/jpeg\x00\x03"
                        "cover\x00"s;
    frame.append(pictureBytes, '\xAB');
    const std::string tag = "APIC" + syncsafe(frame.size()) + std::string(2, '\0') + frame;
    std::ifstream input(sound, std::ios::binary);
    std::ofstream output(file, std::ios::binary);
    output << "ID3\x04\x00\x00"s << syncsafe(tag.size()) << tag << input.rdbuf();
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

void truncateFile(const std::filesystem::path& file, std::uintmax_t size) {
    std::filesystem::resize_file(file, size);
}

void writeTextFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream stream(file, std::ios::binary);
    stream << text;
    if (!stream) {
        throw std::runtime_error("could not write " + file.string());
    }
}

} // namespace audiotest
