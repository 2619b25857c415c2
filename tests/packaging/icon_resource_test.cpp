// The icon compiled into the program is what its windows show in title bars
// and task switchers, so it has to load and draw on its own.

#include "window/toolkit/icons.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

// The share of pixels the icon paints; an image that failed to load paints none.
double paintedShare(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype painted = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            painted += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    const qsizetype total = qsizetype{argb.width()} * argb.height();
    return total == 0 ? 0.0 : static_cast<double>(painted) / static_cast<double>(total);
}

class ApplicationIconAtSize : public testing::TestWithParam<int> {};

// A window manager asks for one of these sizes (the task switcher for the
// biggest): each must come from an image drawn for it, not a scaled one.
TEST_P(ApplicationIconAtSize, HasAnImageDrawnForThatSize) {
    const int size = GetParam();
    const QIcon icon = toolkit::applicationIcon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));

    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_GT(paintedShare(image), 0.5);
}

INSTANTIATE_TEST_SUITE_P(WindowManagerSizes, ApplicationIconAtSize,
                         testing::Values(16, 32, 48, 64, 128),
                         [](const auto& info) { return "Pixels" + std::to_string(info.param); });

// Showing the window must not wait for an icon theme: the icon is whole even
// where no theme can be found at all.
TEST(ApplicationIcon, NeedsNoIconTheme) {
    const QTemporaryDir emptyThemes;
    ASSERT_TRUE(emptyThemes.isValid());
    QIcon::setThemeSearchPaths({emptyThemes.path()});
    EXPECT_GT(paintedShare(toolkit::applicationIcon().pixmap(QSize(48, 48)).toImage()), 0.5);
}

} // namespace
