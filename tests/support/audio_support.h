// Test support for everything that makes or hears sound: temporary folders,
// sound files made with GStreamer, private PulseAudio and PipeWire servers
// whose null sink captures what is played, and helpers to analyse the capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace audiotest {

// A fresh folder under the system's temporary folder, removed with all it
// holds when this goes away.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "svirac");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Polls condition until it holds or limit passes; returns its last answer.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// ---- Sound files -----------------------------------------------------------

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

void writeTextFile(const std::filesystem::path& file, std::string_view text);

// ---- Processes -------------------------------------------------------------

// Variables set (or replaced) in a child's environment on top of this one's.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// A child started from an argument vector, never through a shell.
class ChildProcess {
public:
    struct Options {
        EnvironmentChanges environment;
        std::filesystem::path standardOutput = "/dev/null";
        std::filesystem::path standardError = "/dev/null";
    };

    explicit ChildProcess(const std::vector<std::string>& arguments, const Options& options);
    ~ChildProcess(); // terminates it if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL after the grace time; returns the wait status.
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    void kill();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Sets variables of this process's environment while it lives, and puts back
// what they were (or removes them) when it goes.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const EnvironmentChanges& changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string output;
    std::string errors; // what it wrote on its standard error
};

// Runs a program to its end and collects its standard output and error.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const EnvironmentChanges& environment = {});

// The whole of a file, such as a program's log; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Root reads any file whatever its mode, so a test of permissions that runs
// as root runs the reader as this user and group ("nobody") instead.
constexpr uid_t otherUserId = 65534;
// The words that start a program as that user, before its own (setpriv: only
// root may switch users).
std::vector<std::string> asOtherUser();

// ---- Private sound servers -------------------------------------------------

// How to reach a server and record its "capture" sink: what a Recorder runs.
struct CaptureSource {
    std::vector<std::string> command; // writes 16-bit mono samples to its standard output
    EnvironmentChanges environment;
};

// A server's process that the test can stop and continue (SIGSTOP, SIGCONT),
// as a debugger or a machine deep in swap stops it: its sockets still accept
// connections, but nothing answers.
class Freezable {
public:
    virtual ~Freezable() = default;
    void freeze();
    void thaw(); // also done when the server goes
protected:
    virtual pid_t frozenProcess() const = 0;
    bool frozen_ = false;
};

// A PulseAudio server of this process alone: its own runtime folder and
// socket, a null sink named "capture" as default sink. While it runs,
// PULSE_SERVER in this process points at it, so GStreamer plays into it, and
// PIPEWIRE_REMOTE at nothing, so that no other server takes the sound.
class PulseServer : public Freezable {
public:
    static constexpr const char* sinkName = "capture";
    static constexpr int sampleRate = 48000;

    PulseServer(); // throws std::runtime_error when the server does not come up
    ~PulseServer() override;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const std::string& address() const { return address_; }
    pid_t pid() const { return frozenProcess(); }
    bool running();
    void stop();
    void kill(); // as a crash would end it
    void restart();
    CaptureSource captureSource() const;

private:
    void start();
    pid_t frozenProcess() const override;

    TempDir dir_{"svirac-pulse"};
    std::string address_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::unique_ptr<ChildProcess> process_;
};

// PipeWire of this process alone, as a desktop runs it: the daemon, its
// session manager WirePlumber on a private D-Bus session bus, and, when asked
// for, its PulseAudio bridge. A null sink named "capture" at
// PulseServer::sampleRate is the default sink. While it runs, PIPEWIRE_REMOTE
// in this process points at it, and PULSE_SERVER at the bridge or at nothing.
class PipeWireServer : public Freezable {
public:
    enum class Bridge { pulseAudio, none };

    explicit PipeWireServer(Bridge bridge); // throws std::runtime_error when it does not come up
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    const std::string& remote() const { return remote_; } // the daemon's socket
    // The bridge's address, or one where nothing answers without it.
    const std::string& pulseAddress() const { return pulseAddress_; }
    CaptureSource captureSource() const;
    // What a client needs to reach this server and no other.
    EnvironmentChanges clientEnvironment() const;

private:
    ChildProcess& launch(const std::string& program);
    void waitFor(const std::string& what, const std::function<bool()>& ready);
    void makeCaptureSink();
    pid_t frozenProcess() const override; // the daemon: every client stalls
    std::string logs() const;

    TempDir dir_{"svirac-pipewire"};
    std::string remote_;
    std::string pulseAddress_;
    std::string bus_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::vector<std::unique_ptr<ChildProcess>> processes_; // in the order they started
    ChildProcess* daemon_ = nullptr;                       // one of them
};

// The sound systems a player meets on Debian 12 desktops.
enum class SoundSystem {
    pulseAudio,
    pipeWire,      // with its PulseAudio bridge, as Debian 12's desktops install it
    pipeWireAlone, // without the bridge: only PipeWire's own clients reach it
};

std::string nameOf(SoundSystem system);
// So that a failing case says which system it ran on, not its bytes.
inline void PrintTo(SoundSystem system, std::ostream* out) {
    *out << nameOf(system);
}

// Whichever of the servers above a test asks for.
class SoundServer {
public:
    explicit SoundServer(SoundSystem system);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    SoundSystem system() const { return system_; }
    Freezable& process();
    CaptureSource captureSource() const;

private:
    SoundSystem system_;
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<PipeWireServer> pipeWire_;
};

// Records a server's capture sink: 16-bit mono at PulseServer::sampleRate.
class Recorder {
public:
    explicit Recorder(const PulseServer& server); // returns once samples flow
    explicit Recorder(const SoundServer& server);
    explicit Recorder(const CaptureSource& source);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<std::int16_t> samples() const; // captured so far
    std::vector<std::int16_t> stop();
    // Waits (as waitUntil does) for the capture from sample `from` on to
    // hold that tone, within 3 %, in one of its stretches of sound: a server
    // that was stopped plays what it still held of an earlier sound first.
    bool hears(double frequency, std::size_t from) const;
    // What the capture holds from sample `from` on, for a failure's message:
    // each stretch of sound with its tone, or that there was none.
    std::string heardFrom(std::size_t from) const;
    // Waits (as waitUntil does) for a second more to be captured, all of it
    // silence once the sound server's buffers have had half a second to drain.
    bool fallsSilent() const;

private:
    TempDir dir_{"svirac-recorder"};
    std::filesystem::path file_;
    std::unique_ptr<ChildProcess> process_;
};

// ---- Analysis --------------------------------------------------------------

// Samples at or below this magnitude count as silence.
inline constexpr int silenceThreshold = 64;

// Index of the first sample louder than silence, or samples.size().
std::size_t soundStart(std::span<const std::int16_t> samples);

// Frequency of the strongest tone in up to one second of sound after its
// start, within a fraction of a hertz; 0 when less than 0.1 s is heard.
double dominantFrequency(std::span<const std::int16_t> samples, int sampleRate);

// The stretches of sound in samples, apart where silence of a fiftieth of a
// second or more lies between them, each from its first sound on.
std::vector<std::span<const std::int16_t>> stretchesOfSound(std::span<const std::int16_t> samples,
                                                            int sampleRate);

double rms(std::span<const std::int16_t> samples);

// Whether something was captured from that time on and all of it is silence.
bool isSilentFrom(std::span<const std::int16_t> samples, int sampleRate, double seconds);

} // namespace audiotest
