// The player as a person meets it: a private X server, the real svirac
// executable on it, keystrokes through the X test extension, and what the
// windows show read back from the X server.
#pragma once

#include "tests/support/processes.h"
#include "tests/support/temp_files.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// An Xvfb server on a display number no other test uses.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    std::string display_;
    audiotest::TempDir log_{"svirac-xvfb"};
    std::unique_ptr<audiotest::ChildProcess> process_;
};

// A Wayland compositor of the test's own, on no screen and with no input
// devices: weston's headless backend, which leaves decorations to its clients,
// or sway's, which offers to draw them itself (xdg-decoration). Sway refuses
// to run as root; then it runs as user 65534, and root's clients still reach
// its socket.
class WaylandCompositor {
public:
    enum class Kind { weston, sway };

    explicit WaylandCompositor(Kind kind); // throws std::runtime_error when it does not come up
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // A client's XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
    const std::filesystem::path& runtimeFolder() const { return runtime_.path(); }
    const std::string& socket() const { return socket_; }
    // Sway's view of its windows, as JSON (swaymsg -t get_tree).
    std::string windowTree() const;
    // Weston's whole output as a PNG (weston-screenshooter), if it can be
    // written there.
    void screenshot(const std::filesystem::path& png) const;

private:
    void startWeston();
    void startSway();

    audiotest::TempDir runtime_{"svirac-wayland"};
    std::string socket_;
    std::unique_ptr<audiotest::ChildProcess> process_;
};

// The programs a Player runs: the player itself (the build's or an installed
// one) and the helper that asks a window to close.
struct PlayerPrograms {
    std::string svirac;
    std::string closeWindow;
};

// One running svirac, started in a folder of the test's choosing, on X (never
// on a Wayland compositor the test runner may have), with a runtime folder
// and home of its own, as a desktop session gives it; the environment given
// replaces or adds to those. It finds a session bus only where that points it
// (DBUS_SESSION_BUS_ADDRESS, see e2e::SessionBus): never the bus of whoever
// runs the tests.
class Player {
public:
    Player(const XServer& x, const std::filesystem::path& startFolder, PlayerPrograms programs,
           const audiotest::EnvironmentChanges& environment = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The id of the main window, once it is mapped.
    const std::string& window() const { return window_; }
    bool running() { return process_->running(); }
    pid_t pid() const { return process_->pid(); }
    // Waits for the program to end; its exit code, or nullopt if it did not.
    std::optional<int> waitForExit();
    // What the program has written on its standard error, the terminal of
    // whoever started it.
    std::string errors() const;

    // Sends keys (xdotool names: "Tab", "Return", "alt+p", "Down") to the
    // window that has the focus, one after another.
    void keys(const std::vector<std::string>& names) const;
    void focusMainWindow() const;

    // The id of a visible window with exactly this title, once it appears.
    std::optional<std::string> waitForWindow(const std::string& title) const;
    bool windowGone(const std::string& id) const;
    std::string title(const std::string& window) const;
    // Width and height in the X server's pixels.
    std::pair<int, int> size(const std::string& window) const;
    // Ctrl+C in the focused window, then what it copied ("" if nothing).
    std::string copyFocusedText() const;
    // With the focus in one of the lists, which fill in the background (keys
    // sent before they hold their names would find nothing to move to):
    // presses `key` ("Home", "End") and Ctrl+C until the row it moves to, as
    // the clipboard gives it, is `name` (or one `wanted` accepts), at most
    // `limit`. That row is then the current one, chosen as by arrow keys.
    bool moveInListTo(const std::string& key, const std::string& name) const;
    bool moveInListTo(const std::string& key, const std::function<bool(const std::string&)>& wanted,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    void askToClose() const; // as the title bar's close button does
    void screenshot(const std::filesystem::path& png) const;

private:
    audiotest::ProgramResult x(const std::vector<std::string>& arguments) const;
    std::optional<std::string> copyFocusedTextWithin(std::chrono::milliseconds limit) const;

    std::string display_;
    PlayerPrograms programs_;
    audiotest::TempDir runtime_{"svirac-e2e-runtime"};
    std::unique_ptr<audiotest::ChildProcess> process_;
    std::string window_;
};

} // namespace e2e
