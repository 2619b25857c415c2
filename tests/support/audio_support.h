// Test support for everything that makes or hears sound: temporary folders,
// sound files made with GStreamer, a private PulseAudio server whose null
// sink captures what is played, and helpers to analyse the capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
};

// Whether this machine has the encoder and muxer the format needs.
bool canWrite(Format format);

// Writes a sine tone, mono, of the given length. The file's name is taken as
// is, so it may promise another format than the content. Throws
// std::runtime_error when GStreamer fails.
void writeTone(const std::filesystem::path& file, Format format, double frequencyHz,
               double seconds);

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

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string output;
    std::string errors; // what it wrote on its standard error
};

// Runs a program to its end and collects its standard output and error.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const EnvironmentChanges& environment = {});

// Root reads any file whatever its mode, so a test of permissions that runs
// as root runs the reader as this user and group ("nobody") instead.
constexpr uid_t otherUserId = 65534;
// The words that start a program as that user, before its own (setpriv: only
// root may switch users).
std::vector<std::string> asOtherUser();

// ---- Private sound server --------------------------------------------------

// A PulseAudio server of this process alone: its own runtime folder and
// socket, a null sink named "capture" as default sink. While it runs,
// PULSE_SERVER in this process points at it, so GStreamer plays into it.
class PulseServer {
public:
    static constexpr const char* sinkName = "capture";
    static constexpr int sampleRate = 48000;

    PulseServer(); // throws std::runtime_error when the server does not come up
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const std::string& address() const { return address_; }
    bool running();
    void stop();
    void kill(); // as a crash would end it
    void restart();

private:
    void start();

    TempDir dir_{"svirac-pulse"};
    std::string address_;
    std::string previousPulseServer_;
    bool hadPulseServer_ = false;
    std::unique_ptr<ChildProcess> process_;
};

// Records the capture sink's monitor: 16-bit mono at PulseServer::sampleRate.
class Recorder {
public:
    explicit Recorder(const PulseServer& server); // returns once samples flow
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<std::int16_t> samples() const; // captured so far
    std::vector<std::int16_t> stop();
    // Waits (as waitUntil does) for the capture from sample `from` on to
    // hold that tone, within 3 %.
    bool hears(double frequency, std::size_t from) const;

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

double rms(std::span<const std::int16_t> samples);

// Whether something was captured from that time on and all of it is silence.
bool isSilentFrom(std::span<const std::int16_t> samples, int sampleRate, double seconds);

} // namespace audiotest
