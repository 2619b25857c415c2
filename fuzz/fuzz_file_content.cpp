// The engine on sound files made of arbitrary bytes, playing into a real
// sound server: a private PulseAudio whose null sink takes the sound.
//
// An input is a file: up to eight letters or digits and a newline give the
// name's extension (an empty line: none), and the rest is its content; an
// input that does not start so is all content, under no extension. The file
// is opened, played, asked about, stopped, played again and closed. Whatever
// the content, every command answers a code the service knows, a file that
// cannot play is refused for its content (never for the sound output, which
// answers throughout), and once everything the engine started for the input
// has finished, nothing it made is left: no pipeline, no source of a file and
// no sound output, as GStreamer's leaks tracer counts them.
//
// LeakSanitizer is not asked (here and in fuzz/run.sh): on
// hostile content GStreamer's plugins lose events and buffers inside their
// own code (asfdemux, openmptdec, siddec, aiffparse and oggdemux did, behind
// content detection), which it cannot tell from a leak of the engine's
// without their symbols. The engine's own code is leak-checked by the other
// targets and the sanitizer build.
#include "fuzz/fuzz_support.h"
#include "mci/mci.h"
#include "mci/testing/in_process.h"
#include "tests/support/engine_objects.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

using fuzz::require;

constexpr std::size_t longestExtension = 8;
constexpr const char* alias = "content";

struct Fixture {
    audiotest::TempDir folder{"svirac-fuzz-content"};
    std::unique_ptr<audiotest::PulseServer> server;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

struct Input {
    std::string extension;
    std::string_view content;
};

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Input inputFrom(std::string_view bytes) {
    const auto newline = bytes.find('\n');
    if (newline == std::string_view::npos || newline > longestExtension) {
        return {{}, bytes};
    }
    const std::string_view name = bytes.substr(0, newline);
    for (const char c : name) {
        if (!isNameCharacter(c)) {
            return {{}, bytes};
        }
    }
    return {std::string(name), bytes.substr(newline + 1)};
}

std::filesystem::path writeFile(const Input& input) {
    const std::filesystem::path file =
        fixture().folder /
        (input.extension.empty() ? std::string("file") : "file." + input.extension);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(input.content.data(), static_cast<std::streamsize>(input.content.size()));
    require(static_cast<bool>(stream), "the input is written as a file");
    return file;
}

// Every answer is shown, so that a broken rule says which one broke it.
MCIERROR send(const std::string& command, std::string* reply = nullptr) {
    std::array<char, 128> text{};
    const MCIERROR result = mciSendStringA(command.c_str(), text.data(), text.size(), nullptr);
    std::fprintf(stderr, "\"%s\": %u %s\n", command.c_str(), result, text.data());
    require(mciGetErrorStringA(result, nullptr, 0), "every result is a code the service knows");
    if (reply != nullptr) {
        *reply = text.data();
    }
    return result;
}

// What content may be refused with: the file's fault, or a bound kept.
bool blamesTheContent(MCIERROR code) {
    return code == mci::damagedFile || code == mci::unrecognizedType ||
           code == mci::missingDecoder || code == mci::noSound || code == mci::openTimedOut;
}

void checkPlayable(const std::string& name) {
    for (const std::string& command :
         {"play " + name, "status " + name + " mode", "status " + name + " position",
          "stop " + name, "play " + name, "status " + name + " length"}) {
        std::string reply;
        const MCIERROR result = send(command, &reply);
        require(result == mci::ok || blamesTheContent(result) || result == mci::deviceNotAnswering,
                "a file that opened answers every command, or blames its content");
        if (result == mci::ok && command.ends_with(" mode")) {
            require(reply == "playing" || reply == "stopped", "the mode is playing or stopped");
        }
    }
}

void checkRefused(const std::string& name, MCIERROR opened) {
    require(send("play " + name) == opened, "play tells why the open failed");
    require(send("status " + name + " mode") == opened, "status tells why the open failed");
    require(send("stop " + name) == opened, "stop tells why the open failed");
}

// libFuzzer ends with _exit when it finds something, and destroys nothing:
// a process of its own ends the sound server once this process has ended,
// however it did, as the read end of a pipe only this one writes to tells.
void endServerAfterThisProcess(pid_t server) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        return;
    }
    if (fork() == 0) {
        close(ends[1]);
        char byte = 0;
        while (read(ends[0], &byte, 1) != 0) {
        }
        kill(server, SIGTERM);
        _exit(0);
    }
    close(ends[0]);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

// What is left is reported, and then watched for a while: whether it goes
// by itself (released late, on a thread the engine does not count) or stays
// (lost) tells where to look. The rule is broken either way.
void checkNothingIsLeft() {
    const std::vector<std::string> left = audiotest::liveEngineObjects();
    if (left.empty()) {
        return;
    }
    for (const std::string& object : left) {
        std::fprintf(stderr, "left: %s\n", object.c_str());
    }
    const auto since = std::chrono::steady_clock::now();
    const bool wentLater =
        audiotest::waitUntil([] { return audiotest::liveEngineObjects().empty(); }, 2s);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since);
    std::fprintf(stderr,
                 wentLater ? "left: all gone by themselves %lld ms later\n"
                           : "left: still there %lld ms later\n",
                 static_cast<long long>(after.count()));
    require(false, "nothing the engine made outlives its work");
}

} // namespace

// LeakSanitizer's check at exit, which would report the plugins' losses.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own name
extern "C" int __lsan_is_turned_off() {
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A campaign asks for the stack of every reference to what the engine
    // made, at half the speed, so that an object left says who holds it.
    audiotest::countEngineObjects(std::getenv("SVIRAC_FUZZ_TRACE_REFERENCES") != nullptr
                                      ? audiotest::References::traced
                                      : audiotest::References::untraced);
    fixture().server = std::make_unique<audiotest::PulseServer>();
    endServerAfterThisProcess(fixture().server->pid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as text
    const Input input = inputFrom(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::filesystem::path file = writeFile(input);
    const MCIERROR opened = send("open " + file.string() + " alias " + alias);
    require(opened == mci::ok || blamesTheContent(opened),
            "a file is opened, or refused for its content");
    if (opened == mci::ok) {
        checkPlayable(alias);
    } else {
        checkRefused(alias, opened);
    }
    require(send(std::string("close ") + alias) == mci::ok, "close always succeeds");
    std::filesystem::remove(file);
    mci::testing::waitUntilAllWorkHasEnded();
    checkNothingIsLeft();
    return 0;
}
