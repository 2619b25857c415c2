// Sound files of each format the player reads, made with GStreamer's
// encoders and muxers, and files laid out byte by byte where a test needs a
// header, a tag or a picture just so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace audiotest {

enum class Format {
    mp3,
    mp3Tagged, // MP3 inside a large ID3v2 tag and an ID3v1 tag
    wav,
    flac,
    oggVorbis,
    oggOpus,
    oggFlac,
    m4a, // AAC in MP4
    aac, // AAC in ADTS
    aiff,
    wma,
    wavPack, // a format that only content detection reads
};

// Whether this machine has the encoder and muxer the format needs.
bool canWrite(Format format);

// Writes a sine tone, mono, of the given length. The file's name is taken as
// is, so it may promise another format than the content. Throws
// std::runtime_error when GStreamer fails.
void writeTone(const std::filesystem::path& file, Format format, double frequencyHz,
               double seconds);

// Writes a sound no Format above describes: runs the pipeline of this
// description to its end, its element named "sink" given file as its
// "location" (the path is never parsed as part of the description). Throws
// std::runtime_error when GStreamer cannot build or finish it.
void writeWithPipeline(const std::string& description, const std::filesystem::path& file);

// What a tagger writes into a file: empty texts are left out.
struct SoundTags {
    std::string title;
    std::string artist;
    std::string album;
};

// Writes a tone, as writeTone does, with the tags the format keeps: ID3v2
// (Format::mp3), Vorbis comments (FLAC, Ogg Vorbis, Opus), MP4's (M4A).
void writeTaggedTone(const std::filesystem::path& file, Format format, const SoundTags& tags,
                     double seconds);

// Writes the sound file `sound` to `file` behind an ID3v2 tag of that version
// (3 or 4) which holds a cover picture of pictureBytes bytes and, after it,
// the tags as text frames, as a tagger that embeds artwork first does.
void writeBehindId3v2Tag(const std::filesystem::path& sound, const std::filesystem::path& file,
                         int version, std::size_t pictureBytes, const SoundTags& tags);

// Writes a tone of an hour or so in a few seconds: a ten-second tone repeated
// (Format::mp3, Format::aac), the frames of such an AAC put into MP4 without
// encoding them again (Format::m4a), or a tone encoded at a low sample rate
// (Format::wma). Throws std::invalid_argument for other formats.
void writeLongTone(const std::filesystem::path& file, Format format, double seconds);

// Writes the sound file `sound` to `file` behind an ID3v2.4 tag holding one
// cover picture of pictureBytes bytes, as a tagger that embeds artwork does.
void writeWithCoverPicture(const std::filesystem::path& sound, const std::filesystem::path& file,
                           std::size_t pictureBytes);

// Writes a tone with cover pictures of pictureBytes in all, kept where the
// format keeps them: a Vorbis comment (Ogg Vorbis, Opus), a PICTURE block
// (FLAC in Ogg: 16 MiB at most), PICTURE blocks of at most 12 MiB each (FLAC,
// whose blocks hold 16 at most: a larger total is several pictures, as a
// booklet is), `covr` (M4A), WM/Picture in the header (WMA), APIC in ID3v2
// (MP3).
void writeToneWithPictures(const std::filesystem::path& file, Format format, double seconds,
                           std::size_t pictureBytes);

// A WAV (44 bytes) or AIFF header that promises sound, followed by none, as
// a recording interrupted before its first sample leaves it.
void writeHeaderOnly(const std::filesystem::path& file, Format format);

// A plain PCM WAV (format tag 1) of 16-bit silence whose header declares this
// sample rate and number of channels, holding that many frames.
void writePcmWav(const std::filesystem::path& file, std::uint32_t rate, std::uint16_t channels,
                 std::uint32_t frames);

// Cuts a file to its first size bytes, as an interrupted download leaves it.
void truncateFile(const std::filesystem::path& file, std::uintmax_t size);

} // namespace audiotest
