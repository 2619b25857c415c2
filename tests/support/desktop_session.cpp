/*
 * Starts an X server, a Wayland compositor or the player as child processes, and drives the player
 * with command-line X tools. Each constructor sends its process's error output to a log in a
 * temporary folder and polls until the process is usable; one that dies meanwhile makes it throw.
 * A Player takes only the display name from its XServer, so that server must outlive it. Keys go
 * to whichever window has the focus, so the focus is set first, then keys are sent, then titles,
 * sizes or the clipboard are read back.
 */
#include "tests/support/desktop_session.h"

#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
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

} // namespace

XServer::XServer() {
    // Parallel tests each need a display of their own: Xvfb takes the first
    // free one (its lock file is made atomically) and says which.
    audiotest::ChildProcess::Options options;
    options.standardOutput = log_ / "display";
    options.standardError = log_ / "xvfb.log";
    // Without -noreset the server would reset itself whenever its last client leaves, and the
    // tools run here are clients that come and go.
    process_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"},
        options);
    // The newline ends the number: before it is there, a read could catch only the "1" of "12".
    const auto announced = [&] {
        return audiotest::readWholeFile(log_ / "display").find('\n') != std::string::npos;
    };
    // The wait also ends when Xvfb dies, so a failed start is reported at once and not after 20
    // seconds; the second test of running() tells the two endings apart.
    if (!audiotest::waitUntil([&] { return !process_->running() || announced(); }, 20s) ||
        !process_->running()) {
        throw std::runtime_error("no X server could be started; it said:\n" +
                                 audiotest::readWholeFile(log_ / "xvfb.log"));
    }
    display_ = ":" + trimmed(audiotest::readWholeFile(log_ / "display"));
    if (!audiotest::waitUntil([&] { return displayAnswers(display_); }, 20s)) {
        throw std::runtime_error("the X server on " + display_ + " does not answer; it said:\n" +
                                 audiotest::readWholeFile(log_ / "xvfb.log"));
    }
}

XServer::~XServer() = default;

WaylandCompositor::WaylandCompositor(Kind kind) {
    if (kind == Kind::weston) {
        startWeston();
    } else {
        startSway();
    }
    const bool up = audiotest::waitUntil(
        [&] { return !process_->running() || std::filesystem::exists(runtime_ / socket_); });
    if (!up || !process_->running()) {
        throw std::runtime_error("the Wayland compositor did not come up; see " +
                                 (runtime_ / "compositor.log").string());
    }
}

WaylandCompositor::~WaylandCompositor() = default;

// --debug lets weston-screenshooter in.
void WaylandCompositor::startWeston() {
    socket_ = "wayland-svirac";
    audiotest::ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtime_.path().string()}};
    options.standardError = runtime_ / "compositor.log";
    process_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"env", "-u", "WAYLAND_DISPLAY", "-u", "DISPLAY", "weston",
                                 "--backend=headless-backend.so", "--socket=" + socket_,
                                 "--idle-time=0", "--no-config", "--use-pixman", "--width=1024",
                                 "--height=768", "--debug"},
        options);
}

void WaylandCompositor::startSway() {
    const bool root = geteuid() == 0;
    // The folder changes owner before sway starts, since sway makes its sockets in it after
    // setpriv has given up root.
    if (root && chown(runtime_.path().c_str(), 65534, 65534) != 0) {
        throw std::runtime_error("cannot hand the runtime folder to user 65534");
    }
    const std::filesystem::path config = runtime_ / "config";
    audiotest::writeTextFile(config, "xwayland disable\n");
    audiotest::ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                           {"HOME", runtime_.path().string()},
                           {"WLR_BACKENDS", "headless"},
                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                           {"WLR_RENDERER", "pixman"}};
    options.standardError = runtime_ / "compositor.log";
    std::vector<std::string> command{"env",     "-u", "WAYLAND_DISPLAY", "-u",
                                     "DISPLAY", "-u", "SWAYSOCK"};
    // env, setpriv and sway each replace the one before in the same process, so process_ watches
    // sway itself and not a wrapper.
    if (root) {
        command.insert(command.end(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    command.insert(command.end(), {"sway", "-c", config.string()});
    process_ = std::make_unique<audiotest::ChildProcess>(command, options);
    // Sway names its socket itself, wayland-1 in a folder of its own.
    audiotest::waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_.path())) {
            const std::string name = entry.path().filename().string();
            // Takes "wayland-1" and passes over "wayland-1.lock", which sits beside it.
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
                socket_ = name;
                return true;
            }
        }
        // A dead sway ends the search with socket_ still empty; the constructor then sees that the
        // process is gone and throws.
        return !process_->running();
    });
}

// The IPC socket's name carries ids that differ from run to run, so it is found by its prefix.
// Weston has no such socket, and then the result is empty.
std::string WaylandCompositor::windowTree() const {
    for (const auto& entry : std::filesystem::directory_iterator(runtime_.path())) {
        if (entry.path().filename().string().starts_with("sway-ipc.")) {
            return audiotest::runProgram({"swaymsg", "-s", entry.path().string(), "-t", "get_tree"})
                .output;
        }
    }
    return {};
}

// weston-screenshooter picks the file name itself and writes to its current folder, so it runs in
// an empty one and whatever appears there is copied to `png`. If it makes nothing, `png` stays as
// it was.
void WaylandCompositor::screenshot(const std::filesystem::path& png) const {
    const audiotest::TempDir shots{"svirac-wayland-shot"};
    audiotest::runProgram(
        {"env", "-C", shots.path().string(), "weston-screenshooter"},
        {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"WAYLAND_DISPLAY", socket_}});
    // A picture to look at, not a check: a folder the test may not write to
    // (another user's build) only goes without it.
    for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
        std::error_code ignored;
        std::filesystem::copy_file(entry.path(), png,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
}

Player::Player(const XServer& xserver, const std::filesystem::path& startFolder,
               PlayerPrograms programs, const audiotest::EnvironmentChanges& environment)
    : display_(xserver.display()), programs_(std::move(programs)) {
    audiotest::ChildProcess::Options options;
    // Nothing here creates this socket, so a connection to it fails. With the variable merely
    // unset, a D-Bus library could look for a bus elsewhere.
    const std::string noBus = "unix:path=" + (runtime_ / "no-bus").string();
    options.environment = {{"DISPLAY", display_},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"XDG_RUNTIME_DIR", runtime_.path().string()},
                           {"HOME", runtime_.path().string()},
                           {"DBUS_SESSION_BUS_ADDRESS", noBus}};
    // The default goes before the change is added, so a name occurs once: a given HOME replaces
    // the one above, and of two changes to the same name the last stays.
    for (const auto& change : environment) {
        std::erase_if(options.environment,
                      [&](const auto& variable) { return variable.first == change.first; });
        options.environment.push_back(change);
    }
    options.standardError = runtime_ / "stderr.log";
    process_ = std::make_unique<audiotest::ChildProcess>(
        std::vector<std::string>{"env", "-u", "WAYLAND_DISPLAY", "-C", startFolder.string(),
                                 programs_.svirac},
        options);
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

// The process has already ended when terminate() is called; the call is there for its wait status.
// Exit code 3 comes back as 3, while death by a signal gives nullopt, just as running past 20
// seconds does.
std::optional<int> Player::waitForExit() {
    if (!audiotest::waitUntil([&] { return !process_->running(); }, 20s)) {
        return std::nullopt;
    }
    const int status = process_->terminate();
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::string Player::errors() const {
    return audiotest::readWholeFile(runtime_ / "stderr.log");
}

void Player::keys(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
        x({"xdotool", "key", "--clearmodifiers", name});
    }
}

void Player::focusMainWindow() const {
    x({"xdotool", "windowfocus", "--sync", window_});
}

// The anchors keep "Form1" from matching "Form10". When several windows match, the first line of
// the output decides, and a search that finds nothing is tried again until waitUntil gives up.
std::optional<std::string> Player::waitForWindow(const std::string& title) const {
    std::string id;
    const bool found = audiotest::waitUntil([&] {
        const auto result = x({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        id = trimmed(result.output.substr(0, result.output.find('\n')));
        return result.exitCode == 0 && !id.empty();
    });
    return found ? std::optional<std::string>(id) : std::nullopt;
}

// Waits for the window to go and returns false if it stays. A destroyed window makes xwininfo
// fail, and one that is merely hidden is no longer IsViewable; both count as gone.
bool Player::windowGone(const std::string& id) const {
    return audiotest::waitUntil([&] {
        const auto info = x({"xwininfo", "-id", id});
        return info.exitCode != 0 || info.output.find("IsViewable") == std::string::npos;
    });
}

std::string Player::title(const std::string& window) const {
    return trimmed(x({"xdotool", "getwindowname", window}).output);
}

std::pair<int, int> Player::size(const std::string& window) const {
    const std::string info = x({"xwininfo", "-id", window}).output;
    // In "Width: 640" the number starts name.size() + 2 = 7 characters on, past the colon and
    // space, and stoi stops at the line's end. A missing field gives 0, so a destroyed window
    // measures 0 by 0.
    const auto field = [&info](const std::string& name) {
        const auto at = info.find(name + ": ");
        return at == std::string::npos ? 0 : std::stoi(info.substr(at + name.size() + 2));
    };
    return {field("Width"), field("Height")};
}

std::string Player::copyFocusedText() const {
    return copyFocusedTextWithin(5s).value_or("");
}

// The clipboard is first held by a process of the test's own, which ends as
// soon as another takes the clipboard: then, and only then, does it hold
// what this Ctrl+C copied, never what an earlier one did.
std::optional<std::string> Player::copyFocusedTextWithin(std::chrono::milliseconds limit) const {
    const std::filesystem::path placeholder = runtime_ / "clipboard-placeholder";
    audiotest::writeTextFile(placeholder, "nothing copied yet");
    audiotest::ChildProcess::Options options;
    options.environment = {{"DISPLAY", display_}};
    // -quiet keeps xclip in the foreground; otherwise it would fork and its first process end at
    // once, which would look like a finished copy.
    audiotest::ChildProcess holder(
        {"xclip", "-quiet", "-selection", "clipboard", "-i", placeholder.string()}, options);
    const auto clipboard = [this] { return x({"xclip", "-o", "-selection", "clipboard"}); };
    // The placeholder must be readable before Ctrl+C goes out: an xclip that took the clipboard
    // late would push out the text just copied.
    if (!audiotest::waitUntil([&] { return clipboard().output == "nothing copied yet"; })) {
        return std::nullopt;
    }
    keys({"ctrl+c"});
    if (!audiotest::waitUntil([&] { return !holder.running(); }, limit)) {
        return std::nullopt;
    }
    const auto copied = clipboard();
    return copied.exitCode == 0 ? std::optional<std::string>(copied.output) : std::nullopt;
}

bool Player::moveInListTo(const std::string& key, const std::string& name) const {
    return moveInListTo(key, [&name](const std::string& row) { return row == name; });
}

bool Player::moveInListTo(const std::string& key,
                          const std::function<bool(const std::string&)>& wanted,
                          std::chrono::milliseconds limit) const {
    // A list copies its current row's text, and nothing while it has none.
    return audiotest::waitUntil(
        [&] {
            // The key is sent again in each round, because the list may have grown since the last.
            // It must therefore be one that may be repeated, such as End; Down would go a row
            // further each time.
            keys({key});
            const std::optional<std::string> row = copyFocusedTextWithin(1s);
            return row && wanted(*row);
        },
        limit);
}

// Only asks and does not wait: waitForExit() tells whether the player went.
void Player::askToClose() const {
    x({programs_.closeWindow, window_});
}

void Player::screenshot(const std::filesystem::path& png) const {
    x({"import", "-window", window_, png.string()});
}

} // namespace e2e
