// The real program on Wayland compositors of the test's own, and with no
// window system at all. What the program asks of the compositor is read from
// its own protocol log (WAYLAND_DEBUG=client), what the compositor made of it
// from the compositor.
#include "tests/support/desktop_session.h"
#include "tests/support/processes.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using e2e::WaylandCompositor;

// ---- No window system -------------------------------------------------------

struct NoDisplay {
    const char* what;
    audiotest::EnvironmentChanges environment;
};

void PrintTo(const NoDisplay& c, std::ostream* out) {
    *out << c.what;
}

class WithoutAWindowSystem : public ::testing::TestWithParam<NoDisplay> {};

// A launcher shows a failed start's first line; Qt alone would abort after
// several lines of its own.
TEST_P(WithoutAWindowSystem, TheProgramSaysSoInOneLineAndExitsWithStatus1) {
    const audiotest::TempDir runtime{"svirac-no-display"};
    audiotest::EnvironmentChanges environment{{"XDG_RUNTIME_DIR", runtime.path().string()}};
    environment.insert(environment.end(), GetParam().environment.begin(),
                       GetParam().environment.end());
    const auto result = audiotest::runProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                               "-u", "QT_QPA_PLATFORM", SVIRAC_EXECUTABLE},
                                              environment);
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_TRUE(result.errors.starts_with("svirac: cannot open its window: ")) << result.errors;
    EXPECT_NE(result.errors.find("qt6-wayland"), std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutAWindowSystem,
    ::testing::Values(NoDisplay{"NothingSet", {}},
                      NoDisplay{"DisplayWithoutServer", {{"DISPLAY", ":99999"}}},
                      NoDisplay{"WaylandSocketMissing", {{"WAYLAND_DISPLAY", "wayland-gone"}}},
                      NoDisplay{"WaylandAsked", {{"QT_QPA_PLATFORM", "wayland"}}},
                      NoDisplay{"XAsked", {{"QT_QPA_PLATFORM", "xcb"}}}),
    [](const ::testing::TestParamInfo<NoDisplay>& c) { return std::string(c.param.what); });

// ---- On a compositor ------------------------------------------------------

// No desktop that Qt would pick a platform theme for, whatever the test
// runner's desktop is.
const audiotest::EnvironmentChanges plainDesktop{{"XDG_CURRENT_DESKTOP", ""},
                                                 {"QT_QPA_PLATFORMTHEME", ""}};

// GNOME as it ships: Qt picks its GTK platform theme for it, and GTK reads
// the font from GSettings, here its default (in memory, not the test
// runner's dconf): Cantarell 11.
const audiotest::EnvironmentChanges gnomeDesktop{{"XDG_CURRENT_DESKTOP", "GNOME"},
                                                 {"QT_QPA_PLATFORMTHEME", ""},
                                                 {"GSETTINGS_BACKEND", "memory"}};

// The player on a compositor, logging the requests it sends and the events it
// receives.
class WaylandPlayer {
public:
    WaylandPlayer(const WaylandCompositor& compositor, const std::filesystem::path& folder,
                  const audiotest::EnvironmentChanges& desktop = plainDesktop) {
        audiotest::ChildProcess::Options options;
        options.environment = {{"XDG_RUNTIME_DIR", compositor.runtimeFolder().string()},
                               {"WAYLAND_DISPLAY", compositor.socket()},
                               {"QT_QPA_PLATFORM", "wayland"},
                               {"WAYLAND_DEBUG", "client"},
                               {"HOME", home_.path().string()}};
        options.environment.insert(options.environment.end(), desktop.begin(), desktop.end());
        options.standardError = home_ / "protocol.log";
        process_ = std::make_unique<audiotest::ChildProcess>(
            std::vector<std::string>{"env", "-u", "DISPLAY", "-C", folder.string(),
                                     SVIRAC_EXECUTABLE},
            options);
    }

    bool running() { return process_->running(); }

    std::string protocol() const {
        std::ifstream file(home_ / "protocol.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The arguments of the last request or event that matches, as the log
    // spells them; empty when there is none.
    std::string last(const std::string& pattern) const {
        const QRegularExpression line(QString::fromStdString(pattern));
        QString found;
        for (const QRegularExpressionMatch& match :
             line.globalMatch(QString::fromStdString(protocol()))) {
            found = match.captured(1);
        }
        return found.toStdString();
    }

    // Once the compositor has configured the window and the player has drawn
    // its first frame into it.
    bool shown() const {
        return audiotest::waitUntil([&] {
            const std::string log = protocol();
            const auto acked = log.find(".ack_configure(");
            return acked != std::string::npos && log.find(".attach(", acked) != std::string::npos &&
                   log.find(".commit()", acked) != std::string::npos;
        });
    }

private:
    audiotest::TempDir home_{"svirac-wayland-home"};
    std::unique_ptr<audiotest::ChildProcess> process_;
};

const std::string request = R"(-> xdg_toplevel@\d+\.)";

TEST(Weston, ShowsTheWindowAsForm1OfSviracAtAFixedSize) {
    const WaylandCompositor weston(WaylandCompositor::Kind::weston);
    const audiotest::TempDir music{"svirac-wayland-music"};
    WaylandPlayer player(weston, music.path());
    ASSERT_TRUE(player.shown()) << player.protocol();
    EXPECT_TRUE(player.running());

    EXPECT_EQ(player.last(request + R"re(set_title\("([^"]*)"\))re"), "Form1");
    EXPECT_EQ(player.last(request + R"re(set_app_id\("([^"]*)"\))re"), "org.svirac.Svirac");
    const std::string smallest = player.last(request + R"(set_min_size\((\d+, \d+)\))");
    const std::string largest = player.last(request + R"(set_max_size\((\d+, \d+)\))");
    EXPECT_FALSE(smallest.empty());
    EXPECT_NE(smallest, "0, 0");
    EXPECT_EQ(smallest, largest) << "the compositor may resize the window";
    weston.screenshot(std::filesystem::path(SCREENSHOT_DIR) / "form1-on-weston.png");
}

int widthOf(const std::string& size) {
    return size.empty() ? 0 : std::stoi(size);
}

// GNOME's font as GNOME ships it, against a small one chosen in its settings.
TEST(Weston, TakesGnomesFontFromGSettingsThroughTheGtkTheme) {
    const WaylandCompositor weston(WaylandCompositor::Kind::weston);
    const audiotest::TempDir music{"svirac-wayland-music"};
    const audiotest::TempDir config{"svirac-wayland-config"};
    std::filesystem::create_directories(config / "glib-2.0" / "settings");
    audiotest::writeTextFile(config / "glib-2.0" / "settings" / "keyfile",
                             "[org/gnome/desktop/interface]\nfont-name='DejaVu Sans 8'\n");
    audiotest::EnvironmentChanges smallFont = gnomeDesktop;
    smallFont.back() = {"GSETTINGS_BACKEND", "keyfile"};
    smallFont.emplace_back("XDG_CONFIG_HOME", config.path().string());

    const auto width = [&](const audiotest::EnvironmentChanges& desktop) {
        WaylandPlayer player(weston, music.path(), desktop);
        EXPECT_TRUE(player.shown()) << player.protocol();
        if (&desktop == &gnomeDesktop) {
            weston.screenshot(std::filesystem::path(SCREENSHOT_DIR) / "form1-gnome-on-weston.png");
        }
        return widthOf(player.last(request + R"(set_min_size\((\d+), \d+\))"));
    };
    const int small = width(smallFont);
    EXPECT_EQ(small, 414) << "DejaVu Sans 8 is the font layouts are drawn for";
    EXPECT_GT(width(gnomeDesktop), small);
}

// Sway's window of that application, from its tree of outputs, workspaces and
// windows.
QJsonObject windowOfApp(const QJsonObject& node, const QString& app) {
    if (node["app_id"].toString() == app) {
        return node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node[children].toArray()) {
            QJsonObject found = windowOfApp(child.toObject(), app);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

QJsonObject windowOfApp(const std::string& tree, const QString& app) {
    return windowOfApp(QJsonDocument::fromJson(QByteArray::fromStdString(tree)).object(), app);
}

// Qt asks the compositor to choose (unset_mode); sway chooses to draw the
// title bar itself, and Qt then draws none.
TEST(Sway, TakesTheCompositorsDecorationsAndFloatsAtItsFixedSize) {
    const WaylandCompositor sway(WaylandCompositor::Kind::sway);
    const audiotest::TempDir music{"svirac-wayland-music"};
    WaylandPlayer player(sway, music.path());
    ASSERT_TRUE(player.shown()) << player.protocol();

    // Mode 2 is server_side.
    EXPECT_EQ(player.last(R"(zxdg_toplevel_decoration_v1@\d+\.configure\((\d+)\))"), "2")
        << player.protocol();
    EXPECT_EQ(player.last(R"(-> zxdg_toplevel_decoration_v1@\d+\.set_mode\((\d+)\))"), "");
    // The title bar comes a moment after the window.
    QJsonObject window;
    ASSERT_TRUE(audiotest::waitUntil([&] {
        window = windowOfApp(sway.windowTree(), "org.svirac.Svirac");
        return window["border"].toString() == "normal";
    })) << QJsonDocument(window).toJson().toStdString();
    EXPECT_EQ(window["name"].toString(), "Form1");
    EXPECT_EQ(window["type"].toString(), "floating_con") << "a window of fixed size floats";
}

} // namespace
