#include "toolkit/icons.h"

#include <QFileIconProvider>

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

QIcon fileTypeIcon(const QMimeType& type) {
    const QIcon plainFile = QFileIconProvider().icon(QFileIconProvider::File);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plainFile));
}

} // namespace toolkit
