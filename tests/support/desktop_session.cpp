#include "tests/support/desktop_session.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool displayAnswers(const std::string& display) {
    return audiotest::runProgram({"xdpyinfo", "-display", display}).exitCode == 0;
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

XServer::XServer() {
    // Parallel tests each take their own display; a number whose lock file
    // exists, or whose server fails to come up, is passed over.
    for (int n = 100 + (getpid() % 400); n < 1000; n += 7) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            continue;
        }
        display_ = ":" + std::to_string(n);
        audiotest::ChildProcess::Options options;
        options.standardError = log_ / "xvfb.log";
        process_ = std::make_unique<audiotest::ChildProcess>(
            std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1280x1024x24", "-nolisten",
                                     "tcp", "-noreset"},
            options);
        if (audiotest::waitUntil([&] { return !process_->running() || displayAnswers(display_); },
                                 20s) &&
            process_->running()) {
            return;
        }
        process_.reset();
    }
    throw std::runtime_error("no X server could be started; the last one said:\n" +
                             readWholeFile(log_ / "xvfb.log"));
}

XServer::~XServer() = default;

Player::Player(const XServer& xserver, const std::filesystem::path& startFolder,
               PlayerPrograms programs, const audiotest::EnvironmentChanges& environment)
    : display_(xserver.display()), programs_(std::move(programs)) {
    audiotest::ChildProcess::Options options;
    options.environment = {{"DISPLAY", display_},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"XDG_RUNTIME_DIR", runtime_.path().string()},
                           {"HOME", runtime_.path().string()}};
    for (const auto& change : environment) {
        std::erase_if(options.environment,
                      [&](const auto& variable) { return variable.first == change.first; });
        options.environment.push_back(change);
    }
    options.standardError = runtime_ / "stderr.log";
    process_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"env", "-C", startFolder.string(), programs_.svirac}, options);
    const auto found = waitForWindow("Form1");
    if (!found) {
        throw std::runtime_error("the main window did not appear; the player said:\n" + errors());
    }
    window_ = *found;
    focusMainWindow();
}

Player::~Player() = default;

audiotest::ProgramResult Player::x(const std::vector<std::string>& arguments) const {
    return audiotest::runProgram(arguments, {{"DISPLAY", display_}});
}

std::optional<int> Player::waitForExit() {
    if (!audiotest::waitUntil([&] { return !process_->running(); }, 20s)) {
        return std::nullopt;
    }
    const int status = process_->terminate();
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::string Player::errors() const {
    return readWholeFile(runtime_ / "stderr.log");
}

void Player::keys(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
        x({"xdotool", "key", "--clearmodifiers", name});
    }
}

void Player::focusMainWindow() const {
    x({"xdotool", "windowfocus", "--sync", window_});
}

std::optional<std::string> Player::waitForWindow(const std::string& title) const {
    std::string id;
    const bool found = audiotest::waitUntil([&] {
        const auto result = x({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        id = trimmed(result.output.substr(0, result.output.find('\n')));
        return result.exitCode == 0 && !id.empty();
    });
    return found ? std::optional<std::string>(id) : std::nullopt;
}

bool Player::windowGone(const std::string& id) const {
    return audiotest::waitUntil([&] {
        const auto info = x({"xwininfo", "-id", id});
        return info.exitCode != 0 || info.output.find("IsViewable") == std::string::npos;
    });
}

std::string Player::title(const std::string& window) const {
    return trimmed(x({"xdotool", "getwindowname", window}).output);
}

std::string Player::copyFocusedText() const {
    keys({"ctrl+c"});
    std::string text;
    audiotest::waitUntil(
        [&] {
            const auto clip = x({"xclip", "-o", "-selection", "clipboard"});
            text = clip.output;
            return clip.exitCode == 0;
        },
        5s);
    return text;
}

void Player::askToClose() const {
    x({programs_.closeWindow, window_});
}

void Player::screenshot(const std::filesystem::path& png) const {
    x({"import", "-window", window_, png.string()});
}

} // namespace e2e
