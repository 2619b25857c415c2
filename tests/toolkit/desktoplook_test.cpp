// GNOME's look as the settings portal hands it over, read the way GTK reads
// the same settings.
#include "window/toolkit/desktoplook.h"

#include <gtest/gtest.h>

namespace {

using toolkit::PortalSettings;

// One row of the table below. desktops is a colon-separated list in which a session can name
// several desktops, chosenTheme is empty where no theme was chosen, and what serves just to name
// the row in a failure.
struct Desktop {
    const char* what;
    QByteArray desktops;
    QByteArray chosenTheme;
    bool gnomesSettings;
};

TEST(DesktopLook, GnomesSettingsAreReadOnGnomeWhenNoThemeIsChosen) {
    for (const Desktop& c : {
             Desktop{"GNOME", "GNOME", "", true},
             Desktop{"Ubuntu's GNOME", "ubuntu:GNOME", "", true},
             Desktop{"GNOME Classic", "GNOME-Classic:GNOME", "", true},
             Desktop{"a theme chosen", "GNOME", "gtk3", false},
             Desktop{"KDE", "KDE", "", false},
             Desktop{"Xfce, whose settings GTK learns elsewhere", "XFCE", "", false},
             Desktop{"MATE", "MATE", "", false},
             Desktop{"no desktop", "", "", false},
             Desktop{"a name that only contains it", "GNOMEISH", "", false},
         }) {
        // Entries count whole, between the colons: "GNOME-Classic:GNOME" passes by its second
        // entry, while "GNOMEISH" fails though it contains the word. A chosen theme such as "gtk3"
        // rules the settings out even on GNOME.
        EXPECT_EQ(toolkit::looksFollowGnomesSettings(c.desktops, c.chosenTheme), c.gnomesSettings)
            << c.what;
    }
}

TEST(DesktopLook, FontsAreAFamilyThenASizeInPoints) {
    const auto cantarell = toolkit::fontNamed(QStringLiteral("Cantarell 11"));
    ASSERT_TRUE(cantarell);
    EXPECT_EQ(cantarell->family(), QStringLiteral("Cantarell"));
    EXPECT_EQ(cantarell->pointSizeF(), 11.0);
    // The size is what follows the last blank, so a family may hold blanks itself: this splits
    // into "DejaVu Sans Condensed" and 10.5.
    const auto spaced = toolkit::fontNamed(QStringLiteral("DejaVu Sans Condensed 10.5"));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->family(), QStringLiteral("DejaVu Sans Condensed"));
    EXPECT_EQ(spaced->pointSizeF(), 10.5);
    // Both halves must be there and the size must be a positive number: "11" has no family,
    // "Cantarell" no size, "eleven" is no number and -3 is below zero. The answer is then empty,
    // not a font with a guessed size.
    for (const char* none : {"", "Cantarell", "11", "Cantarell eleven", "Cantarell -3"}) {
        EXPECT_FALSE(toolkit::fontNamed(QString::fromLatin1(none))) << none;
    }
}

// The three inputs that can make the look dark, with variable holding the text of GTK_THEME, empty
// where it is unset.
struct Scheme {
    const char* colorScheme;
    const char* gtkTheme;
    const char* variable;
    bool dark;
};

TEST(DesktopLook, DarkWhereTheDesktopOrItsGtkThemeIs) {
    for (const Scheme& c : {
             Scheme{"default", "Adwaita", "", false},
             Scheme{"prefer-dark", "Adwaita", "", true},
             Scheme{"prefer-light", "Adwaita", "", false},
             Scheme{"default", "Adwaita-dark", "", true},
             Scheme{"default", "HighContrast", "", false},
             Scheme{"default", "Adwaita", "Adwaita:dark", true},
             Scheme{"default", "Adwaita-dark", "Adwaita", false},
             Scheme{"default", "Adwaita", "Yaru-Dark", true},
         }) {
        // A GTK_THEME that is set outranks the theme in the settings, both ways: "Adwaita:dark"
        // darkens plain Adwaita, and "Adwaita" lightens Adwaita-dark. "Yaru-Dark" shows that the
        // ending counts in either case.
        EXPECT_EQ(toolkit::prefersDark(QString::fromLatin1(c.colorScheme),
                                       QString::fromLatin1(c.gtkTheme), c.variable),
                  c.dark)
            << c.colorScheme << " " << c.gtkTheme << " GTK_THEME=" << c.variable;
    }
}

// Settings by namespace, then by key. They are returned by value, so a test can change its own
// copy without touching the others.
PortalSettings gnomeDefaults() {
    return {
        {QStringLiteral("org.gnome.desktop.interface"),
         {{QStringLiteral("font-name"), QStringLiteral("Cantarell 11")},
          {QStringLiteral("gtk-theme"), QStringLiteral("Adwaita")},
          {QStringLiteral("color-scheme"), QStringLiteral("default")},
          {QStringLiteral("icon-theme"), QStringLiteral("Adwaita")},
          {QStringLiteral("cursor-blink"), true},
          {QStringLiteral("cursor-blink-time"), 1200}}},
        {QStringLiteral("org.gnome.desktop.peripherals.mouse"),
         {{QStringLiteral("double-click"), 400}, {QStringLiteral("drag-threshold"), 8}}},
        {QStringLiteral("org.freedesktop.appearance"), {{QStringLiteral("color-scheme"), 0U}}},
    };
}

TEST(DesktopLook, ThePortalsSettingsAreGnomesLook) {
    // With no GTK_THEME given, the look rests on the settings alone. It comes as an optional,
    // hence the ASSERT before it is read.
    const auto look = toolkit::lookOf(gnomeDefaults(), {});
    ASSERT_TRUE(look);
    ASSERT_TRUE(look->font);
    EXPECT_EQ(look->font->family(), QStringLiteral("Cantarell"));
    EXPECT_FALSE(look->dark);
    EXPECT_EQ(look->iconTheme, QStringLiteral("Adwaita"));
    EXPECT_EQ(look->cursorFlashMilliseconds, 1200);
    EXPECT_EQ(look->doubleClickMilliseconds, 400);
    EXPECT_EQ(look->dragThresholdPixels, 8);
}

TEST(DesktopLook, ThePortalsOwnDarkPreferenceAndAStillCursorCount) {
    PortalSettings settings = gnomeDefaults();
    // GNOME's own color-scheme stays "default" here, so the dark look can come from nothing but
    // the portal's value of 1.
    settings[QStringLiteral("org.freedesktop.appearance")][QStringLiteral("color-scheme")] = 1U;
    settings[QStringLiteral("org.gnome.desktop.interface")][QStringLiteral("cursor-blink")] = false;
    const auto look = toolkit::lookOf(settings, {});
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->dark);
    // Zero is a value of its own, for a cursor that stands still, and it overrides the blink time
    // of 1200 that is still in the settings. An empty optional means something else: nothing was
    // said.
    EXPECT_EQ(look->cursorFlashMilliseconds, 0) << "a cursor that does not blink";
}

TEST(DesktopLook, APortalWithoutGnomesSettingsGivesNoLook) {
    EXPECT_FALSE(toolkit::lookOf({}, {}));
    PortalSettings onlyAppearance{
        {QStringLiteral("org.freedesktop.appearance"), {{QStringLiteral("color-scheme"), 1U}}}};
    EXPECT_FALSE(toolkit::lookOf(onlyAppearance, {})) << "GTK would still know the font";
    PortalSettings partial{{QStringLiteral("org.gnome.desktop.interface"),
                            {{QStringLiteral("font-name"), QStringLiteral("Cantarell 11")}}}};
    // GNOME's interface namespace with a font is enough for a look. Keys that are absent leave
    // their fields empty instead of failing the whole.
    const auto look = toolkit::lookOf(partial, {});
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->cursorFlashMilliseconds) << "Qt's own then";
    EXPECT_FALSE(look->doubleClickMilliseconds);
    EXPECT_TRUE(look->iconTheme.isEmpty());
}

} // namespace
