// The desktop's font reaching the real program on a private X server the way
// it does on GNOME and other GTK desktops: through Qt's GTK platform theme,
// from GTK's settings. The window grows with the font and keeps its
// proportions; screen scaling stays Qt's. Screenshots of each are left in the
// build folder, to be looked at.
#include "tests/support/audio_support.h"
#include "tests/support/desktop_session.h"

#include <filesystem>
#include <gtest/gtest.h>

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

} // namespace
