/*
 * Finds icons by falling back step by step: a file type's own theme icon, then its generic one
 * through themeIcon(), then the style's. The blank and application icons use no theme.
 */
#include "window/toolkit/icons.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <array>

namespace toolkit {

namespace {

// Without a desktop Qt reports no theme, or on X11 only hicolor, the base
// every theme inherits from, which has no file-type icons.
bool noIconThemeChosen() {
    const QString theme = QIcon::themeName();
    return theme.isEmpty() || theme == QLatin1String("hicolor");
}

} // namespace

void useFallbackIconThemeIfNoneChosen() {
    if (noIconThemeChosen()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

QIcon themeIcon(const QString& name, QStyle::StandardPixmap styleFallback) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(styleFallback);
    }
    return icon;
}

QIcon fileTypeIcon(const QMimeType& type) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = themeIcon(type.genericIconName(), QStyle::SP_FileIcon);
    }
    return icon;
}

QIcon blankIcon(const QWidget& view) {
    const int side = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    // A new pixmap's pixels are undefined until filled, so the fill below is what makes it
    // transparent.
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

QIcon applicationIcon() {
    constexpr std::array sizes{16, 32, 48, 64, 128};
    QIcon icon;
    for (const int size : sizes) {
        // Size 16 names :/svirac-16.png. Giving the size along lets Qt pick among the files
        // without loading them first.
        icon.addFile(QStringLiteral(":/svirac-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace toolkit
