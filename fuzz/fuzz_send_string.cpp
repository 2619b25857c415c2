// mciSendStringA on commands made of arbitrary bytes, against real sound files,
// with the sound going into a fakesink so that no sound server is needed.
//
// An input is lines. The first gives the length of the reply buffer in
// decimal (anything else: no buffer at all); each further line, up to
// maxCommands, is one command, in which "<tmp>" stands for a folder holding
//   t.wav, t.mp3   short tones
//   tone           a short WAV tone without an extension
//   empty.wav      no bytes
//   text.mp3       text under a sound file's name
//   folder.wav     a folder
// Every input ends with "close all", so no alias is left for the next one,
// and then waits until the engine's work for it has all ended.
#include "fuzz/fuzz_support.h"
#include "mci/mci.h"
#include "mci/src/command.h"
#include "mci/testing/in_process.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::require;

constexpr std::size_t maxCommands = 6;
constexpr std::size_t maxReplyLength = 4096;
constexpr std::size_t guardLength = 16;
constexpr char untouched = '\x5a';
constexpr std::string_view folderMark = "<tmp>";

const audiotest::TempDir& preparedFolder() {
    static const audiotest::TempDir folder("svirac-fuzz");
    return folder;
}

void prepareFiles() {
    const auto& folder = preparedFolder();
    audiotest::writeTone(folder / "t.wav", audiotest::Format::wav, 440.0, 0.2);
    audiotest::writeTone(folder / "t.mp3", audiotest::Format::mp3, 660.0, 0.2);
    audiotest::writeTone(folder / "tone", audiotest::Format::wav, 880.0, 0.2);
    audiotest::writeTextFile(folder / "empty.wav", "");
    audiotest::writeTextFile(folder / "text.mp3", "not a sound\n");
    std::filesystem::create_directory(folder / "folder.wav");
}

// The caller's reply buffer, followed by guard bytes the service must leave
// alone; all of it starts out as `untouched`.
class ReplyBuffer {
public:
    explicit ReplyBuffer(std::optional<std::size_t> length)
        : length_(length.value_or(0)), present_(length.has_value()),
          bytes_(length_ + guardLength, untouched) {}

    char* data() { return present_ ? bytes_.data() : nullptr; }
    unsigned length() const { return static_cast<unsigned>(length_); }
    void clear() { std::ranges::fill(bytes_, untouched); }

    bool guardIntact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(length_), bytes_.end(),
                           [](char c) { return c == untouched; });
    }
    bool allUntouched() const {
        return std::ranges::all_of(bytes_, [](char c) { return c == untouched; });
    }
    // The text up to its terminator, if there is one within the buffer.
    std::optional<std::string_view> text() const {
        const std::string_view region(bytes_.data(), length_);
        const auto end = region.find('\0');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return region.substr(0, end);
    }

private:
    std::size_t length_;
    bool present_;
    std::vector<char> bytes_;
};

std::vector<std::string_view> linesOf(std::string_view input) {
    std::vector<std::string_view> lines;
    while (!input.empty() && lines.size() <= maxCommands) {
        const auto end = input.find('\n');
        lines.push_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    return lines;
}

std::optional<std::size_t> replyLength(std::string_view line) {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), length);
    if (error != std::errc{} || end != line.data() + line.size()) {
        return std::nullopt;
    }
    return std::min(length, maxReplyLength);
}

// The command as the service sees it: what precedes the first NUL, with the
// folder mark replaced.
std::string commandFrom(std::string_view line) {
    std::string command(line.substr(0, line.find('\0')));
    for (auto at = command.find(folderMark); at != std::string::npos;
         at = command.find(folderMark, at)) {
        const std::string folder = preparedFolder().path().string();
        command.replace(at, folderMark.size(), folder);
        at += folder.size();
    }
    return command;
}

bool isTagItem(mci::detail::StatusItem item) {
    using mci::detail::StatusItem;
    return item == StatusItem::title || item == StatusItem::artist || item == StatusItem::album;
}

bool isWellFormedStatus(mci::detail::StatusItem item, std::string_view text) {
    if (item == mci::detail::StatusItem::mode) {
        return text == "playing" || text == "paused" || text == "stopped";
    }
    if (isTagItem(item)) {
        return text.size() <= 1023 &&
               g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
    }
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void checkReply(const std::string& command, MCIERROR result, const ReplyBuffer& reply) {
    require(mciGetErrorStringA(result, nullptr, 0), "every result is a code the service knows");
    require(reply.guardIntact(), "nothing is written past the reply buffer");
    const auto parsed = mci::detail::parseCommand(command);
    const bool isStatus =
        parsed.error == mci::ok && parsed.command.verb == mci::detail::Verb::status;
    if (!isStatus) {
        require(reply.allUntouched(), "only a status command writes a reply");
        return;
    }
    if (result == mci::ok) {
        const auto text = reply.text();
        require(text.has_value(), "a status reply ends within the buffer");
        require(isWellFormedStatus(parsed.command.item, *text),
                "a status reply is a mode, a number of milliseconds or a tag's text");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    mci::testing::setAudioOutput("fakesink sync=false");
    prepareFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as text
    const auto lines = linesOf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (lines.empty()) {
        return 0;
    }
    ReplyBuffer reply(replyLength(lines.front()));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string command = commandFrom(lines[i]);
        reply.clear();
        const MCIERROR result =
            mciSendStringA(command.c_str(), reply.data(), reply.length(), nullptr);
        checkReply(command, result, reply);
    }
    require(mciSendStringA("close all", nullptr, 0, nullptr) == mci::ok, "close all succeeds");
    // libFuzzer looks for leaks as soon as this returns: only what the input
    // left behind once all its work has ended is lost.
    mci::testing::waitUntilAllWorkHasEnded();
    return 0;
}
