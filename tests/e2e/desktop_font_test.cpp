// The desktop's font reaching the real program on a private X server the way
// it does on GTK desktops, through Qt's GTK platform theme from GTK's
// settings, and on GNOME from GNOME's settings through the desktop's settings
// portal (xdg-desktop-portal and its GTK backend, on a session bus of the
// test's own), without GTK. The window grows with the font and keeps its
// proportions; screen scaling stays Qt's. Screenshots of each are left in the
// build folder, to be looked at.
#include "tests/support/desktop_session.h"
#include "tests/support/processes.h"
#include "tests/support/session_bus.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};
const std::filesystem::path screenshots{SCREENSHOT_DIR};

// The font a layout is drawn for, 6210 x 5550 twips at 15 twips a pixel.
constexpr std::pair<int, int> asDrawn{414, 370};

void expectProportionsOfTheTable(std::pair<int, int> size) {
    EXPECT_NEAR(size.second, size.first * 5550.0 / 6210.0, 1.0)
        << size.first << " x " << size.second;
}

class DesktopFont : public ::testing::Test {
protected:
    void SetUp() override { audiotest::writeTone(music / "a.mp3", audiotest::Format::mp3, 440, 1); }

    // The player with GTK's font setting as GNOME's settings daemon hands it
    // to GTK programs on X.
    e2e::Player withGtkFont(const std::string& font,
                            const audiotest::EnvironmentChanges& more = {}) {
        std::filesystem::create_directories(config / "gtk-3.0");
        audiotest::writeTextFile(config / "gtk-3.0" / "settings.ini",
                                 "[Settings]\ngtk-font-name=" + font + "\n");
        audiotest::EnvironmentChanges environment{{"QT_QPA_PLATFORMTHEME", "gtk3"},
                                                  {"XDG_CONFIG_HOME", config.path().string()}};
        environment.insert(environment.end(), more.begin(), more.end());
        return {xserver, music.path(), programs, environment};
    }

    e2e::XServer xserver;
    audiotest::TempDir music{"svirac-e2e-music"};
    audiotest::TempDir config{"svirac-e2e-config"};
};

TEST_F(DesktopFont, GrowsTheWindowInItsProportionsFromGnomesDefaultTo16Points) {
    {
        const e2e::Player app = withGtkFont("DejaVu Sans 8");
        EXPECT_EQ(app.size(app.window()), asDrawn);
    }
    std::pair<int, int> gnome;
    {
        // GNOME's default font.
        const e2e::Player app = withGtkFont("Cantarell 11");
        gnome = app.size(app.window());
        app.screenshot(screenshots / "form1-cantarell-11.png");
    }
    EXPECT_GT(gnome.first, asDrawn.first);
    expectProportionsOfTheTable(gnome);
    for (const char* large : {"DejaVu Sans 16", "Cantarell 16"}) {
        const e2e::Player app = withGtkFont(large);
        const auto size = app.size(app.window());
        EXPECT_GT(size.first, gnome.first) << large;
        expectProportionsOfTheTable(size);
        std::string name = large;
        std::replace(name.begin(), name.end(), ' ', '-');
        app.screenshot(screenshots / ("form1-" + name + ".png"));
    }
}

// Qt scales device-independent pixels itself; the layout must not scale again.
TEST_F(DesktopFont, LeavesScreenScalingToQt) {
    const e2e::Player app = withGtkFont("DejaVu Sans 8", {{"QT_SCALE_FACTOR", "2"}});
    EXPECT_EQ(app.size(app.window()), std::pair(2 * asDrawn.first, 2 * asDrawn.second));
    app.screenshot(screenshots / "form1-scale-factor-2.png");
}

// GNOME as it runs: its settings, here in a key file of the test's own
// (GSettings' keyfile backend), reach programs through the settings portal,
// which the session bus starts when the player first asks.
class GnomeDesktop : public DesktopFont {
protected:
    e2e::Player withGnomeSettings(const std::string& settings) {
        std::filesystem::create_directories(config / "glib-2.0" / "settings");
        audiotest::writeTextFile(config / "glib-2.0" / "settings" / "keyfile",
                                 "[org/gnome/desktop/interface]\n" + settings);
        bus = std::make_unique<e2e::SessionBus>(
            e2e::SessionBus::Services::installed,
            audiotest::EnvironmentChanges{{"XDG_CURRENT_DESKTOP", "GNOME"},
                                          {"GSETTINGS_BACKEND", "keyfile"},
                                          {"XDG_CONFIG_HOME", config.path().string()},
                                          {"DISPLAY", xserver.display()}});
        // A GNOME session's portal is running when a program starts; one the
        // bus starts on demand takes longer than the player waits for it
        // on a busy machine, and the player would rightly go to GTK.
        EXPECT_TRUE(portalAnswers()) << "the settings portal did not start";
        return {xserver,
                music.path(),
                programs,
                {{"XDG_CURRENT_DESKTOP", "GNOME"},
                 {"QT_QPA_PLATFORMTHEME", ""},
                 {"DBUS_SESSION_BUS_ADDRESS", bus->address()}}};
    }

    bool portalAnswers() const {
        return audiotest::runProgram(
                   {"dbus-send", "--bus=" + bus->address(), "--print-reply",
                    "--reply-timeout=20000", "--dest=org.freedesktop.portal.Desktop",
                    "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings.Read",
                    "string:org.gnome.desktop.interface", "string:font-name"})
                   .exitCode == 0;
    }

    std::unique_ptr<e2e::SessionBus> bus;
};

bool mapsGtk(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libgtk-3") != std::string::npos;
}

// What the X server shows of a window that is mapped but not drawn yet.
constexpr const char* notDrawnYet = "000000";

// The colour of the window's own background, as the X server shows it once
// the window has drawn itself: it is mapped before it is drawn, and under
// load the picture could otherwise be taken in between. The picture is read
// from a folder of the test's own and left in the build folder to be looked
// at.
std::string backgroundOf(const e2e::Player& app, const std::string& name) {
    const audiotest::TempDir shot("svirac-e2e-shot");
    const auto png = shot / "form1.png";
    std::string background;
    audiotest::waitUntil([&] {
        app.screenshot(png);
        background =
            audiotest::runProgram({"convert", png.string(), "-format", "%[hex:u.p{2,2}]", "info:"})
                .output;
        return background != notDrawnYet;
    });
    std::error_code ignored;
    std::filesystem::copy_file(png, screenshots / ("form1-gnome-" + name + ".png"),
                               std::filesystem::copy_options::overwrite_existing, ignored);
    return background;
}

TEST_F(GnomeDesktop, GrowsTheWindowWithGnomesFontWithoutGtk) {
    {
        const e2e::Player app = withGnomeSettings("font-name='DejaVu Sans 8'\n");
        EXPECT_EQ(app.size(app.window()), asDrawn);
        EXPECT_FALSE(mapsGtk(app.pid())) << "GTK 3 is not needed to learn GNOME's font";
    }
    std::pair<int, int> gnome;
    {
        // GNOME's default font, Cantarell 11.
        const e2e::Player app = withGnomeSettings("");
        gnome = app.size(app.window());
        EXPECT_FALSE(mapsGtk(app.pid()));
        app.screenshot(screenshots / "form1-gnome-default.png");
    }
    EXPECT_GT(gnome.first, asDrawn.first);
    expectProportionsOfTheTable(gnome);
    const e2e::Player large = withGnomeSettings("font-name='Cantarell 16'\n");
    const auto size = large.size(large.window());
    EXPECT_GT(size.first, gnome.first);
    expectProportionsOfTheTable(size);
}

TEST_F(GnomeDesktop, IsDarkWhereGnomeIs) {
    struct Case {
        const char* name;
        const char* settings;
        const char* background;
    };
    for (const Case& c : {
             Case{"light", "", "EFEFEF"},
             Case{"dark-style", "color-scheme='prefer-dark'\n", "323232"},
             Case{"dark-gtk-theme", "gtk-theme='Adwaita-dark'\n", "323232"},
         }) {
        const e2e::Player app = withGnomeSettings(c.settings);
        EXPECT_EQ(backgroundOf(app, c.name), c.background) << c.name;
    }
}

// Without the portal (a desktop whose bus starts nothing), Qt's GTK theme
// learns the font as before.
TEST_F(DesktopFont, OnGnomeWithoutTheSettingsPortalTheGtkThemeGivesTheFont) {
    const e2e::SessionBus bus;
    const e2e::Player app =
        withGtkFont("DejaVu Sans 16", {{"QT_QPA_PLATFORMTHEME", ""},
                                       {"XDG_CURRENT_DESKTOP", "GNOME"},
                                       {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    EXPECT_GT(app.size(app.window()).first, asDrawn.first);
    expectProportionsOfTheTable(app.size(app.window()));
    EXPECT_TRUE(mapsGtk(app.pid()));
}

} // namespace
