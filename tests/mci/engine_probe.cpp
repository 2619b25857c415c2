// A program that reaches the media service the way the player does, through
// the engine loader, and has nothing else linked in. Each argument is sent as
// a command, or, written "text:<code>", asks for that code's text; one line
// per argument gives the code, a space, and the reply or the text. Written
// "wait:<milliseconds>", it waits that long and prints nothing; written
// "await:<file>", it waits until that file exists and prints nothing;
// written "memory", it prints "memory", its resident and its peak resident
// kilobytes, and the bytes it has read so far. The last line tells whether GStreamer was mapped
// into the process by then.
#include "mci/mci.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view textRequest = "text:";
constexpr std::string_view waitRequest = "wait:";
constexpr std::string_view awaitRequest = "await:";
constexpr std::string_view memoryRequest = "memory";

void printText(std::string_view request) {
    const auto code =
        static_cast<MCIERROR>(std::stoul(std::string(request.substr(textRequest.size()))));
    std::array<char, 128> text{};
    const bool known = mciGetErrorStringA(code, text.data(), text.size());
    std::printf("%u %s\n", code, known ? text.data() : "(unknown)");
}

void printCommand(const char* command) {
    std::array<char, 128> reply{};
    const MCIERROR code = mciSendStringA(command, reply.data(), reply.size(), nullptr);
    std::printf("%u %s\n", code, reply.data());
}

long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return -1;
}

void awaitFile(std::string_view request) {
    const std::filesystem::path file(request.substr(awaitRequest.size()));
    while (!std::filesystem::exists(file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool gstreamerMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libgstreamer-1.0.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    for (const char* argument : std::span(argv, static_cast<std::size_t>(argc)).subspan(1)) {
        if (std::string_view(argument).starts_with(textRequest)) {
            printText(argument);
        } else if (std::string_view(argument).starts_with(awaitRequest)) {
            awaitFile(argument);
        } else if (std::string_view(argument) == memoryRequest) {
            std::printf("memory %ld %ld %lld\n", statusKilobytes("VmRSS"), statusKilobytes("VmHWM"),
                        bytesRead());
        } else if (std::string_view(argument).starts_with(waitRequest)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::stol(std::string(std::string_view(argument).substr(waitRequest.size())))));
        } else {
            printCommand(argument);
        }
        // Whoever reads the lines may act on each as it comes.
        std::fflush(stdout);
    }
    std::printf("gstreamer %s\n", gstreamerMapped() ? "mapped" : "not mapped");
    return 0;
}
