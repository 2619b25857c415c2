/*
 * Produces sound files of chosen format, length and content for tests. A format selects an encoder
 * description, which is parsed into a GStreamer pipeline from a sine source to a file sink; its
 * elements are then looked up by name, configured and run until end of stream. Long files come
 * from repeating an encoded piece or from a lower sample rate, and pictures from a tag setter or
 * from bytes spliced into a finished file. Bare headers and silent WAVs are assembled in memory
 * without GStreamer. Some writers put an intermediate file beside the target and remove it when
 * done. The one piece of shared state is the GStreamer initialisation, triggered by parsing a
 * pipeline.
 */
#include "tests/support/sound_files.h"

#include "mci/gst/handles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gst/gst.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace audiotest {

using gsthandles::BusPtr;
using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::MessagePtr;
using gsthandles::PipelinePtr;

namespace {

constexpr int toneRate = 44100;

// GStreamer must be initialised before pipelines, caps or samples are made. parsePipeline calls
// this first, so code that builds GStreamer objects here has to parse its pipeline before anything
// else, as writeTaggedTone does.
void initializeGstreamerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Encoder and muxer between the raw tone and the file.
const char* encoderFor(Format format) {
    // The text is spliced between two links of the pipeline description, so it may chain several
    // elements but must not begin or end with an exclamation mark.
    switch (format) {
    case Format::mp3:
        return "lamemp3enc target=bitrate bitrate=128 cbr=true";
    case Format::mp3Tagged:
        // The name tags is what tagForTest searches for; no other format has an element of that
        // name.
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
        // The caps filter makes aacparse put out ADTS, where every frame carries its own header.
        // writeRepeated depends on this, since it joins copies of the file end to end.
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

// Returns null when the description cannot be built, for instance because an encoder plugin is not
// installed. The fatal-errors flag matters here: without it the parser may hand back a partly
// built pipeline together with an error.
PipelinePtr parsePipeline(const std::string& description) {
    initializeGstreamerOnce();
    GError* rawError = nullptr;
    GstElement* parsed =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &rawError);
    const ErrorPtr error(rawError);
    if (parsed == nullptr) {
        return nullptr;
    }
    // The parser returns a floating reference; sinking it gives the pointer a reference of its own
    // to release.
    return PipelinePtr(GST_ELEMENT(gst_object_ref_sink(parsed)));
}

// One buffer holds a hundredth of a second at whatever rate is given: 441 samples at 44100 Hz, 80
// at 8000 Hz. Callers count on this when they turn seconds into a number of buffers, so the two
// calculations must change together.
PipelinePtr makePipeline(Format format, int rate = toneRate) {
    return parsePipeline(std::string("audiotestsrc name=tone wave=sine samplesperbuffer=") +
                         std::to_string(rate / 100) + " ! audio/x-raw,rate=" +
                         std::to_string(rate) + ",channels=1 ! audioconvert ! audioresample ! " +
                         encoderFor(format) + " ! filesink name=sink");
}

// The lookup adds a reference, which the returned pointer owns. It gives null if the pipeline has
// no element of that name.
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
    // The property takes a serialised tag list, so the values are quoted to keep their spaces
    // inside one field.
    g_object_set(tags.get(), "tags", tagList.c_str(), nullptr);
}

// Blocks until the pipeline has finished, and throws on an error message or after 60 seconds
// without either message. The source has to end by itself, and all properties must be set before
// this call. End of stream reaches the bus only once the sink has received it, after the muxer has
// written its closing data.
void runToEnd(GstElement* pipeline, const std::filesystem::path& file) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const BusPtr bus(gst_element_get_bus(pipeline));
    // Messages posted between the start and this call wait in the bus's queue, so even a very
    // quick run is not missed.
    const MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) {
        throw std::runtime_error("could not write the sound file " + file.string());
    }
}

void writeToneAt(const std::filesystem::path& file, Format format, double frequencyHz,
                 double seconds, int rate) {
    const PipelinePtr pipeline = makePipeline(format, rate);
    if (!pipeline) {
        throw std::runtime_error("this machine cannot encode the requested format");
    }
    const ElementPtr tone = childNamed(pipeline.get(), "tone");
    // Buffers last 10 ms, so the length is rounded to that step: 1.234 seconds becomes 123
    // buffers, or 1.23 seconds. This limit is also what ends the stream, as the source otherwise
    // runs on forever.
    const auto buffers = static_cast<gint>(std::lround(seconds * 100));
    g_object_set(tone.get(), "freq", frequencyHz, "num-buffers", buffers, nullptr);
    const ElementPtr sink = childNamed(pipeline.get(), "sink");
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    tagForTest(pipeline.get());
    runToEnd(pipeline.get(), file);
}

// Encodes ten seconds once and writes that piece over and over, which is far quicker than encoding
// the full length. It suits only formats made of self-contained frames, such as MP3 and ADTS; a
// container with one header and an index cannot be joined this way.
void writeRepeated(const std::filesystem::path& file, Format format, double seconds) {
    constexpr double pieceSeconds = 10.0;
    const std::filesystem::path piece = file.string() + ".piece";
    writeTone(piece, format, 440.0, pieceSeconds);
    std::ifstream input(piece, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(input),
                            std::istreambuf_iterator<char>()};
    std::filesystem::remove(piece);
    std::ofstream output(file, std::ios::binary);
    // The length is rounded to whole pieces: 3600 seconds gives 360 copies, 14 gives one and 15
    // gives two. Anything under 5 seconds gives none and leaves an empty file.
    for (long i = 0; i < std::lround(seconds / pieceSeconds); ++i) {
        output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

// Moves the encoded AAC frames into an MP4 container without decoding them, so the time taken is
// that of parsing and copying, not of encoding.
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

// Builds the pipeline and drops it without running it, so no file is touched. The answer says that
// the elements exist and link, not that a run would succeed.
bool canWrite(Format format) {
    return makePipeline(format) != nullptr;
}

void writeTone(const std::filesystem::path& file, Format format, double frequencyHz,
               double seconds) {
    writeToneAt(file, format, frequencyHz, seconds, toneRate);
}

// The description must contain an element named sink with a location property, and a source that
// ends by itself within runToEnd's time limit. A description that cannot be built and one that
// lacks the sink raise different exception types.
void writeWithPipeline(const std::string& description, const std::filesystem::path& file) {
    const PipelinePtr pipeline = parsePipeline(description);
    if (!pipeline) {
        throw std::runtime_error("this machine cannot build " + description);
    }
    const ElementPtr sink = childNamed(pipeline.get(), "sink");
    if (!sink) {
        throw std::invalid_argument("no element named sink in " + description);
    }
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    runToEnd(pipeline.get(), file);
}

// MP3, AAC and M4A lengths are rounded to ten seconds by writeRepeated, while WMA is encoded in
// full and keeps the 10 ms step.
void writeLongTone(const std::filesystem::path& file, Format format, double seconds) {
    switch (format) {
    case Format::mp3:
    case Format::aac:
        writeRepeated(file, format, seconds);
        return;
    // An MP4 file cannot be repeated end to end, so the repetition happens in an ADTS file, which
    // is then wrapped once as a whole.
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
    // Four bytes hold 28 bits, so the size must be below 256 MiB; higher bits are dropped. For
    // example 257 is 2 * 128 + 1 and becomes 0, 0, 2, 1.
    for (int shift = 21; shift >= 0; shift -= 7) {
        bytes += static_cast<char>((size >> static_cast<unsigned>(shift)) & 0x7FU);
    }
    return bytes;
}

} // namespace

// Puts an ID3v2.4 tag with a single picture frame in front of the sound's bytes. The two paths
// must differ, because opening the output empties it before the input has been read.
void writeWithCoverPicture(const std::filesystem::path& sound, const std::filesystem::path& file,
                           std::size_t pictureBytes) {
    // Text encoding, MIME type, picture type 3 (front cover), description.
    using namespace std::string_literals;
    // The literal is split before "cover" because its c is a hexadecimal digit and would be read
    // as part of the \x03 escape. The s suffix keeps the embedded zero bytes, which would
    // otherwise end the string.
    std::string frame = "\x00image/jpeg\x00\x03"
                        "cover\x00"s;
    frame.append(pictureBytes, '\xAB');
    // Version 2.4 stores frame sizes in seven-bit form too, and neither size counts its own
    // ten-byte header. A 1000-byte picture makes a frame body of 1019 bytes and a tag size of
    // 1029.
    const std::string tag = "APIC" + syncsafe(frame.size()) + std::string(2, '\0') + frame;
    std::ifstream input(sound, std::ios::binary);
    std::ofstream output(file, std::ios::binary);
    // Inserting a stream buffer that yields no bytes sets the output's fail bit, so a missing or
    // empty sound also ends in the exception below.
    output << "ID3\x04\x00\x00"s << syncsafe(tag.size()) << tag << input.rdbuf();
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

namespace {

// 12 MiB per picture stays below the 16 MiB that the three-byte length of a FLAC metadata block
// can express.
constexpr std::size_t largestPicture = std::size_t{12} << 20U;

// A file that cannot be opened gives an empty string, not an exception; the callers' checks on the
// contents have to catch it.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream output(file, std::ios::binary);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!output) {
        throw std::runtime_error("could not write " + file.string());
    }
}

// The argument's type decides how many bytes are written, which is why callers cast or spell out
// the type. A 16-bit 0x0102 becomes 02 01.
template <typename Number> void putLittle(std::string& bytes, Number value) {
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
        bytes += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFFU);
    }
}

template <typename Number> void putBig(std::string& bytes, Number value) {
    for (std::size_t i = sizeof(Number); i-- > 0;) {
        bytes += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFFU);
    }
}

// Overwrites a field in place. The value's type must match the field's width, or neighbouring
// bytes are overwritten as well.
template <typename Number> void storeLittle(std::string& bytes, std::size_t at, Number value) {
    std::string encoded;
    putLittle(encoded, value);
    bytes.replace(at, encoded.size(), encoded);
}

template <typename Number> Number loadLittle(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(Number); i-- > 0;) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
        // rest of the value. Reading past the end throws through at().
        value = (value << 8U) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return static_cast<Number>(value);
}

// Splits a total into pieces of at most largestPicture: 30 MiB becomes 12, 12 and 6 MiB. A total
// of zero gives an empty list.
std::vector<std::size_t> pictureSizes(std::size_t total) {
    std::vector<std::size_t> sizes;
    for (; total > 0; total -= sizes.back()) {
        sizes.push_back(std::min(total, largestPicture));
    }
    return sizes;
}

// Needs at least two bytes, since the JPEG marker is written without a check. The caller owns the
// returned sample and must unref it.
GstSample* pictureSample(std::size_t bytes) {
    auto* data = static_cast<guint8*>(g_malloc(bytes));
    std::fill_n(data, bytes, 0xAB);
    // A JPEG's start, so that nothing takes it for another kind of picture.
    data[0] = 0xFF;
    data[1] = 0xD8;
    // The buffer takes over the memory and frees it with g_free, so it has to come from g_malloc.
    GstBuffer* buffer = gst_buffer_new_wrapped(data, bytes);
    GstCaps* caps = gst_caps_new_empty_simple("image/jpeg");
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    // The sample holds its own references to the caps and the buffer, so the local ones are
    // released here.
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

// What an ASF header keeps a large picture in: a Metadata Library Object
// inside the Header Extension Object, whose values may exceed 64 KiB.
std::string utf16(std::string_view text) {
    // Widens each char with a zero byte, which is correct for ASCII only, and ends with a two-byte
    // terminator. "WM/Picture" becomes 22 bytes, and that terminator counts in the name length
    // stored with each record.
    std::string encoded;
    for (const char c : text) {
        encoded += c;
        encoded += '\0';
    }
    return encoded + std::string(2, '\0');
}

std::string asfPictureLibrary(const std::vector<std::size_t>& sizes) {
    const std::string name = utf16("WM/Picture");
    std::string records;
    for (const std::size_t size : sizes) {
        std::string value(1, '\x03'); // front cover
        putLittle(value, static_cast<std::uint32_t>(size));
        value += utf16("image/jpeg") + utf16("");
        value.append(size, '\xAB');
        putLittle(records, std::uint16_t{0});                        // language
        putLittle(records, std::uint16_t{0});                        // stream
        putLittle(records, static_cast<std::uint16_t>(name.size())); // name length
        putLittle(records, std::uint16_t{1});                        // byte array
        putLittle(records, static_cast<std::uint32_t>(value.size()));
        records += name + value;
    }
    const std::string metadataLibraryGuid{
        "\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16};
    std::string object = metadataLibraryGuid;
    // The size covers the whole object, including its own 26-byte head: GUID, size field and
    // record count.
    putLittle(object, static_cast<std::uint64_t>(16 + 8 + 2 + records.size()));
    putLittle(object, static_cast<std::uint16_t>(sizes.size()));
    return object + records;
}

// Walks the objects inside the ASF header until it finds the Header Extension Object, then appends
// the picture library to that object's data. The library is nested there, so the header's count of
// child objects stays as it is, but every enclosing size has to grow.
void addAsfPictures(const std::filesystem::path& file, std::size_t pictureBytes) {
    constexpr std::size_t headerObjectBytes = 30;
    constexpr std::size_t objectSizeAt = 16;
    constexpr std::size_t extensionDataSizeAt = 42;
    // The explicit length is needed because the GUID contains a zero byte.
    const std::string headerExtensionGuid{
        "\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16};
    std::string bytes = readAll(file);
    const auto headerSize = loadLittle<std::uint64_t>(bytes, objectSizeAt);
    // Each object starts with a 16-byte GUID and an 8-byte size that includes those 24 bytes, so
    // adding the size leads to the next object.
    for (std::size_t at = headerObjectBytes; at + 24 <= headerSize;) {
        const auto size = loadLittle<std::uint64_t>(bytes, at + objectSizeAt);
        if (bytes.compare(at, 16, headerExtensionGuid) == 0) {
            const std::string library = asfPictureLibrary(pictureSizes(pictureBytes));
            // Inserting at the object's end leaves all the offsets patched below unchanged.
            bytes.insert(at + size, library);
            storeLittle(bytes, at + objectSizeAt, size + library.size());
            // The extension keeps a second, 32-bit size for its data alone, after the GUID, the
            // object size and 18 reserved bytes. It must grow by the same amount as the object's
            // own size.
            storeLittle(bytes, at + extensionDataSizeAt,
                        loadLittle<std::uint32_t>(bytes, at + extensionDataSizeAt) +
                            static_cast<std::uint32_t>(library.size()));
            storeLittle(bytes, objectSizeAt, headerSize + library.size());
            writeAll(file, bytes);
            return;
        }
        at += size;
    }
    throw std::runtime_error("no header extension in " + file.string());
}

// A FLAC file's PICTURE blocks, put right after its STREAMINFO.
void addFlacPictures(const std::filesystem::path& file, std::size_t pictureBytes) {
    // The marker, one block header and the fixed 34 bytes of STREAMINFO. That block has to stay
    // first in the file, so pictures can go in no earlier than here.
    constexpr std::size_t streamInfoEnd = 4 + 4 + 34;
    constexpr char pictureBlock = 6;
    std::string bytes = readAll(file);
    if (bytes.compare(0, 4, "fLaC") != 0 || (bytes[4] & 0x7F) != 0) {
        throw std::runtime_error("no FLAC stream info in " + file.string());
    }
    // The top bit of a block header marks the last metadata block. If STREAMINFO carried it, it is
    // cleared there and set on the final picture instead; otherwise a reader would take the
    // pictures for audio.
    const bool infoWasLast = (bytes[4] & 0x80) != 0;
    bytes[4] = static_cast<char>(bytes[4] & 0x7F);
    std::string blocks;
    const std::vector<std::size_t> sizes = pictureSizes(pictureBytes);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string picture;
        putBig(picture, std::uint32_t{3}); // front cover
        putBig(picture, std::uint32_t{10});
        picture += "image/jpeg";
        putBig(picture, std::uint32_t{0}); // no description
        for (int field = 0; field < 4; ++field) {
            putBig(picture, std::uint32_t{0}); // width, height, depth, colours
        }
        putBig(picture, static_cast<std::uint32_t>(sizes[i]));
        picture.append(sizes[i], '\xAB');
        const bool last = infoWasLast && i + 1 == sizes.size();
        blocks += static_cast<char>(pictureBlock | (last ? 0x80 : 0));
        std::string length;
        putBig(length, static_cast<std::uint32_t>(picture.size()));
        // Block lengths have three bytes, so the top byte of the 32-bit value is cut off. A
        // 1000-byte picture makes a block of 1042 bytes, stored as 00 04 12.
        blocks += length.substr(1) + picture;
    }
    bytes.insert(streamInfoEnd, blocks);
    writeAll(file, bytes);
}

// Lets the format's own encoder or muxer store the picture, as one image of the full size and not
// split by pictureSizes. The tags are set before the run because they are written along with the
// stream's headers.
void writeTaggedTone(const std::filesystem::path& file, Format format, double seconds,
                     std::size_t pictureBytes) {
    const PipelinePtr pipeline = makePipeline(format);
    // Searches by interface, not by name, since the element that accepts tags differs from format
    // to format.
    const ElementPtr setter(gst_bin_get_by_interface(GST_BIN(pipeline.get()), GST_TYPE_TAG_SETTER));
    if (!setter) {
        throw std::runtime_error("no element of this format's encoder takes tags");
    }
    GstSample* picture = pictureSample(pictureBytes);
    gst_tag_setter_add_tags(GST_TAG_SETTER(setter.get()), GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE,
                            picture, nullptr);
    // The tag list keeps its own reference to the sample, so this one can go.
    gst_sample_unref(picture);
    const ElementPtr tone = childNamed(pipeline.get(), "tone");
    g_object_set(tone.get(), "freq", 440.0, "num-buffers",
                 static_cast<gint>(std::lround(seconds * 100)), nullptr);
    const ElementPtr sink = childNamed(pipeline.get(), "sink");
    g_object_set(sink.get(), "location", file.c_str(), nullptr);
    runToEnd(pipeline.get(), file);
}

} // namespace

void writeToneWithPictures(const std::filesystem::path& file, Format format, double seconds,
                           std::size_t pictureBytes) {
    switch (format) {
    case Format::mp3: {
        // The tag goes in front of the sound, so the tone is first written to a separate file that
        // can be read while the target is written.
        const std::filesystem::path plain = file.string() + ".plain";
        writeTone(plain, format, 440.0, seconds);
        writeWithCoverPicture(plain, file, pictureBytes);
        std::filesystem::remove(plain);
        return;
    }
    case Format::wma:
        writeTone(file, format, 440.0, seconds);
        addAsfPictures(file, pictureBytes);
        return;
    case Format::flac:
        writeTone(file, format, 440.0, seconds);
        addFlacPictures(file, pictureBytes);
        return;
    default:
        writeTaggedTone(file, format, seconds, pictureBytes);
        return;
    }
}

void writeHeaderOnly(const std::filesystem::path& file, Format format) {
    constexpr std::uint16_t channels = 2;
    constexpr std::uint16_t bits = 16;
    std::string bytes;
    if (format == Format::wav) {
        bytes = "RIFF";
        // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the fmt chunk and
        // 8 for the data chunk's header make 36. The whole file is 44 bytes.
        putLittle(bytes, std::uint32_t{36});
        bytes += "WAVEfmt ";
        putLittle(bytes, std::uint32_t{16});
        putLittle(bytes, std::uint16_t{1});
        putLittle(bytes, channels);
        putLittle(bytes, static_cast<std::uint32_t>(toneRate));
        // Bytes per second: 44100 * 2 * 16 / 8 = 176400. The next field is the size of one frame,
        // 4 bytes.
        putLittle(bytes, static_cast<std::uint32_t>(toneRate * channels * bits / 8));
        putLittle(bytes, static_cast<std::uint16_t>(channels * bits / 8));
        putLittle(bytes, bits);
        bytes += "data";
        putLittle(bytes, std::uint32_t{0});
    } else if (format == Format::aiff) {
        // 44100 as an 80-bit extended number: exponent, then the mantissa.
        const std::string rate{"\x40\x0E\xAC\x44\x00\x00\x00\x00\x00\x00", 10};
        std::string chunks = "COMM";
        // Two bytes of channels, four of frame count, two of bit depth and ten of sample rate.
        // AIFF is big-endian throughout, unlike WAV.
        putBig(chunks, std::uint32_t{18});
        putBig(chunks, channels);
        putBig(chunks, std::uint32_t{0}); // sample frames
        putBig(chunks, bits);
        chunks += rate + "SSND";
        // Even without samples the SSND chunk holds its offset and block size, hence eight and not
        // zero.
        putBig(chunks, std::uint32_t{8});
        putBig(chunks, std::uint32_t{0}); // offset
        putBig(chunks, std::uint32_t{0}); // block size
        bytes = "FORM";
        putBig(bytes, static_cast<std::uint32_t>(4 + chunks.size()));
        bytes += "AIFF" + chunks;
    } else {
        throw std::invalid_argument("only WAV and AIFF headers are written bare");
    }
    writeAll(file, bytes);
}

// Writes 16-bit silence, holding the whole file in memory. The sample bytes plus 36 must fit in 32
// bits, as larger counts wrap around. For example 1000 stereo frames give 4000 data bytes, a RIFF
// size of 4036 and a file of 4044 bytes.
void writePcmWav(const std::filesystem::path& file, std::uint32_t rate, std::uint16_t channels,
                 std::uint32_t frames) {
    constexpr std::uint16_t bytesPerSample = 2;
    const std::uint32_t dataBytes = frames * channels * bytesPerSample;
    std::string bytes = "RIFF";
    putLittle(bytes, static_cast<std::uint32_t>(36 + dataBytes));
    bytes += "WAVEfmt ";
    putLittle(bytes, std::uint32_t{16});
    putLittle(bytes, std::uint16_t{1});
    putLittle(bytes, channels);
    putLittle(bytes, rate);
    putLittle(bytes, static_cast<std::uint32_t>(std::uint64_t{rate} * channels * bytesPerSample));
    putLittle(bytes, static_cast<std::uint16_t>(channels * bytesPerSample));
    putLittle(bytes, static_cast<std::uint16_t>(bytesPerSample * 8));
    bytes += "data";
    putLittle(bytes, dataBytes);
    bytes.append(dataBytes, '\0');
    writeAll(file, bytes);
}

// Cuts from the end, so a header at the start still announces the original length. A size beyond
// the current one extends the file with zeros, and a missing file throws.
void truncateFile(const std::filesystem::path& file, std::uintmax_t size) {
    std::filesystem::resize_file(file, size);
}

} // namespace audiotest
