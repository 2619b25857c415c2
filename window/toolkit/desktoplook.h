#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

namespace toolkit {

// How GNOME says programs should look, from the settings GTK itself reads
// (org.gnome.desktop.interface and the mouse's settings), and the desktop's
// preferred colour scheme.
struct DesktopLook {
    std::optional<QFont> font;
    bool dark = false;
    QString iconTheme;
    std::optional<int> cursorFlashMilliseconds; // 0: the cursor does not blink
    std::optional<int> doubleClickMilliseconds;
    std::optional<int> dragThresholdPixels;
};

// Whether a desktop whose XDG_CURRENT_DESKTOP is `desktops`, with the
// platform theme setting `chosenTheme` (QT_QPA_PLATFORMTHEME), is GNOME with
// no theme chosen, where Qt would load its GTK platform theme, and all of GTK
// 3 with it, only to learn GNOME's settings through GTK.
bool looksFollowGnomesSettings(const QByteArray& desktops, const QByteArray& chosenTheme);

// A font as GNOME's settings name it ("Cantarell 11"): the family, then the
// size in points; nothing when no size ends it.
std::optional<QFont> fontNamed(const QString& description);

// Whether GTK would draw its own programs dark with these settings: the
// desktop prefers a dark style, or its GTK theme (GTK_THEME, else the
// setting) is a dark variant.
bool prefersDark(const QString& colorScheme, const QString& gtkTheme,
                 const QByteArray& gtkThemeVariable);

// The settings portal's namespaces (org.freedesktop.portal.Settings.ReadAll)
// as GNOME's look; nothing when they hold no font, as from a portal that
// keeps no GNOME settings.
using PortalSettings = QMap<QString, QVariantMap>;
std::optional<DesktopLook> lookOf(const PortalSettings& settings,
                                  const QByteArray& gtkThemeVariable);

// GNOME's settings from the desktop's settings portal on the session bus,
// asked once and waited for at most `bound`; nothing without a bus, a portal
// or an answer in time.
std::optional<DesktopLook> lookFromThePortal(std::chrono::milliseconds bound);

// Before the application starts: on GNOME, when the settings portal gives
// GNOME's look, Qt's own GNOME platform theme instead of its GTK one. Gives
// the look to apply once the application has started; nothing elsewhere,
// where Qt picks the platform theme as ever (its GTK theme on a GNOME without
// the portal).
std::optional<DesktopLook> chooseTheDesktopLook();

// Once the application has started: its font, palette, icon theme, cursor
// blink, double-click time and drag threshold.
void applyDesktopLook(const DesktopLook& look);

} // namespace toolkit
