/*
 * Spares a GNOME desktop Qt's GTK platform theme by reading the look from the settings portal and
 * applying it by hand. The reply, a map of settings per namespace, is reduced to a DesktopLook by
 * functions that take everything as parameters and touch neither the bus nor the environment.
 * chooseTheDesktopLook() has to run before the application object is made and applyDesktopLook()
 * after it, because the first sets an environment variable and an application-wide flag that the
 * second takes back. The caller carries the look from one to the other. Without a look, the
 * variable and the flag stay as they were.
 */
#include "window/toolkit/desktoplook.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QPalette>
#include <array>

namespace toolkit {

namespace {

// Compared with names already turned to upper case, so it has to be in capitals itself.
constexpr QLatin1StringView gnome{"GNOME"};

// Qt's own theme for GNOME: GNOME's dialog buttons, Adwaita's icons and the
// Fusion style, without GTK.
constexpr const char* gnomeTheme = "gnome";
constexpr const char* themeVariable = "QT_QPA_PLATFORMTHEME";

// On GNOME the portal answers in a few milliseconds, or a little more when
// the bus first starts it; longer, and GTK would have been quicker.
constexpr std::chrono::milliseconds portalBound{500};

// These namespaces are both the filter sent with ReadAll and the keys under which lookOf() finds
// the answer. One left out of the request would read as an empty map, and its settings as missing.
constexpr QLatin1StringView interfaceSettings{"org.gnome.desktop.interface"};
constexpr QLatin1StringView mouseSettings{"org.gnome.desktop.peripherals.mouse"};
constexpr QLatin1StringView appearance{"org.freedesktop.appearance"};
// org.freedesktop.appearance's color-scheme: 1 is a preference for dark.
constexpr uint preferDark = 1;

// A missing key gives an invalid QVariant, which toInt() reports as a failure. An absent setting
// therefore stays apart from a real 0, which means something for the cursor.
std::optional<int> numberOf(const QVariantMap& settings, const QString& key) {
    bool isNumber = false;
    const int value = settings.value(key).toInt(&isNumber);
    return isNumber ? std::optional(value) : std::nullopt;
}

// The palette Qt's Fusion style takes in a dark desktop, as Qt's GTK theme
// made it pick: the same colours for the active and inactive window, others
// for disabled controls.
QPalette darkPalette() {
    struct Shade {
        QPalette::ColorRole role;
        QRgb normal;
        QRgb disabled;
    };
    constexpr std::array shades{
        Shade{QPalette::WindowText, 0xf0f0f0, 0x828282},
        Shade{QPalette::Button, 0x323232, 0x323232},
        Shade{QPalette::Light, 0x4b4b4b, 0x4b4b4b},
        Shade{QPalette::Midlight, 0x2a2a2a, 0x2a2a2a},
        Shade{QPalette::Dark, 0x212121, 0xbebebe},
        Shade{QPalette::Mid, 0x262626, 0x262626},
        Shade{QPalette::Text, 0xf0f0f0, 0x828282},
        Shade{QPalette::BrightText, 0x4b4b4b, 0x4b4b4b},
        Shade{QPalette::ButtonText, 0xf0f0f0, 0x828282},
        Shade{QPalette::Base, 0x242424, 0x323232},
        Shade{QPalette::Window, 0x323232, 0x323232},
        Shade{QPalette::Shadow, 0x191919, 0x252525},
        Shade{QPalette::Highlight, 0x308cc6, 0x919191},
        Shade{QPalette::HighlightedText, 0xf0f0f0, 0xf0f0f0},
        Shade{QPalette::Link, 0x308cc6, 0x308cc6},
        Shade{QPalette::LinkVisited, 0xff00ff, 0xff00ff},
        Shade{QPalette::AlternateBase, 0x2b2b2b, 0x2b2b2b},
        Shade{QPalette::ToolTipBase, 0xffffdc, 0xffffdc},
        Shade{QPalette::ToolTipText, 0x000000, 0x000000},
        Shade{QPalette::PlaceholderText, 0xf0f0f0, 0xf0f0f0},
    };
    QPalette palette;
    for (const Shade& shade : shades) {
        // Without a group, setColor() fills the disabled group too, so the disabled shade must
        // come second or it would be overwritten. QColor takes an QRgb as opaque, which is why the
        // table needs no alpha.
        palette.setColor(shade.role, QColor(shade.normal));
        palette.setColor(QPalette::Disabled, shade.role, QColor(shade.disabled));
    }
    return palette;
}

} // namespace

bool looksFollowGnomesSettings(const QByteArray& desktops, const QByteArray& chosenTheme) {
    // qgetenv() gives an empty array for an unset variable, so unset and empty both count as no
    // theme chosen.
    if (!chosenTheme.isEmpty()) {
        return false;
    }
    // The variable is a list separated by colons and whole entries are compared: "ubuntu:GNOME"
    // becomes UBUNTU and GNOME and matches, while "GNOME-Flashback" alone does not.
    const QList<QByteArray> names = desktops.toUpper().split(':');
    return names.contains(QByteArrayView(gnome.data(), gnome.size()));
}

std::optional<QFont> fontNamed(const QString& description) {
    const QString trimmed = description.trimmed();
    // The last space divides the two parts, so "Noto Sans 10.5" gives the family "Noto Sans" and
    // 10.5 points. Without a space the index is -1, isNumber stays false and there is no font.
    const qsizetype split = trimmed.lastIndexOf(u' ');
    bool isNumber = false;
    const double points = split > 0 ? trimmed.mid(split + 1).toDouble(&isNumber) : 0;
    if (!isNumber || points <= 0) {
        return std::nullopt;
    }
    QFont font(trimmed.left(split).trimmed());
    font.setPointSizeF(points);
    return font;
}

bool prefersDark(const QString& colorScheme, const QString& gtkTheme,
                 const QByteArray& gtkThemeVariable) {
    if (colorScheme == QLatin1String("prefer-dark")) {
        return true;
    }
    // GTK_THEME is "name" or "name:variant".
    if (!gtkThemeVariable.isEmpty()) {
        // When set, the variable decides alone: with GTK_THEME=Adwaita, a gtk-theme setting of
        // "Adwaita-dark" no longer counts.
        const QString theme = QString::fromUtf8(gtkThemeVariable);
        return theme.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive) ||
               theme.section(u':', 0, 0).endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
    }
    return gtkTheme.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
}

std::optional<DesktopLook> lookOf(const PortalSettings& settings,
                                  const QByteArray& gtkThemeVariable) {
    const QVariantMap interface = settings.value(interfaceSettings);
    DesktopLook look;
    look.font = fontNamed(interface.value(QStringLiteral("font-name")).toString());
    if (!look.font) {
        return std::nullopt;
    }
    // Two settings share the key color-scheme: the portal's own is a number, GNOME's is a string.
    // Either one is enough, and a missing number reads as 0, which is no preference for dark.
    look.dark =
        settings.value(appearance).value(QStringLiteral("color-scheme")).toUInt() == preferDark ||
        prefersDark(interface.value(QStringLiteral("color-scheme")).toString(),
                    interface.value(QStringLiteral("gtk-theme")).toString(), gtkThemeVariable);
    look.iconTheme = interface.value(QStringLiteral("icon-theme")).toString();
    const QVariant blinks = interface.value(QStringLiteral("cursor-blink"));
    // An invalid QVariant converts to false, so without isValid() a missing cursor-blink would
    // stop the cursor blinking. Missing or true, it leaves the choice to the blink time, which may
    // be missing as well.
    look.cursorFlashMilliseconds = blinks.isValid() && !blinks.toBool()
                                       ? std::optional(0)
                                       : numberOf(interface, QStringLiteral("cursor-blink-time"));
    const QVariantMap mouse = settings.value(mouseSettings);
    look.doubleClickMilliseconds = numberOf(mouse, QStringLiteral("double-click"));
    look.dragThresholdPixels = numberOf(mouse, QStringLiteral("drag-threshold"));
    return look;
}

std::optional<DesktopLook> lookFromThePortal(std::chrono::milliseconds bound) {
    const QString connectionName = QStringLiteral("svirac-desktop-look");
    std::optional<DesktopLook> look;
    {
        // The connection object lives in a block of its own because disconnectFromBus() closes the
        // connection only once no QDBusConnection refers to it any more.
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (bus.isConnected()) {
            QDBusMessage readAll = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("ReadAll"));
            readAll << QStringList{interfaceSettings, mouseSettings, appearance};
            const QDBusMessage reply =
                bus.call(readAll, QDBus::Block, static_cast<int>(bound.count()));
            // A timeout or an absent portal comes back as an error message, not a ReplyMessage,
            // and leaves the look empty. The count is checked because constFirst() needs an
            // element.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
                PortalSettings settings;
                reply.arguments().constFirst().value<QDBusArgument>() >> settings;
                look = lookOf(settings, qgetenv("GTK_THEME"));
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return look;
}

std::optional<DesktopLook> chooseTheDesktopLook() {
    if (!looksFollowGnomesSettings(qgetenv("XDG_CURRENT_DESKTOP"), qgetenv(themeVariable))) {
        return std::nullopt;
    }
    // The theme is switched only with a look in hand; otherwise Qt would start without GTK and
    // nothing would supply the desktop's font and colours.
    auto look = lookFromThePortal(portalBound);
    if (look) {
        // Qt looks for a theme plugin under every name it knows for the
        // desktop before it makes a theme of its own, and would find its GTK
        // one: the desktop is not asked while the application starts.
        qputenv(themeVariable, gnomeTheme);
        QGuiApplication::setDesktopSettingsAware(false);
    }
    return look;
}

void applyDesktopLook(const DesktopLook& look) {
    // Set for Qt's start alone: nothing the program starts inherits it.
    if (qgetenv(themeVariable) == gnomeTheme) {
        qunsetenv(themeVariable);
    }
    QGuiApplication::setDesktopSettingsAware(true);
    if (look.font) {
        QApplication::setFont(*look.font);
    }
    // A light look sets no palette and leaves the colours to the style.
    if (look.dark) {
        QApplication::setPalette(darkPalette());
    }
    if (!look.iconTheme.isEmpty()) {
        QIcon::setThemeName(look.iconTheme);
    }
    if (look.cursorFlashMilliseconds) {
        // Qt counts a whole blink, off and on, as GTK does.
        QApplication::setCursorFlashTime(*look.cursorFlashMilliseconds);
    }
    // Zero and negative values are passed over here and for the drag distance, while the cursor's
    // 0 above is passed on, since it turns blinking off.
    if (look.doubleClickMilliseconds && *look.doubleClickMilliseconds > 0) {
        QApplication::setDoubleClickInterval(*look.doubleClickMilliseconds);
    }
    if (look.dragThresholdPixels && *look.dragThresholdPixels > 0) {
        QApplication::setStartDragDistance(*look.dragThresholdPixels);
    }
}

} // namespace toolkit
