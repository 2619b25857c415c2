// The icon compiled into the program is what its windows show wherever the
// icon theme has no "svirac" icon, so it has to load and draw on its own.

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString resourcePath = QStringLiteral(":/svirac.svg");

// The share of pixels the icon paints; an engine that failed paints none.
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

TEST(IconResource, IsCompiledInUnderTheNameTheProgramLoads) {
    EXPECT_TRUE(QFile::exists(resourcePath));
}

TEST(IconResource, ReadsAsAnImageThroughTheSvgPlugin) {
    const QImage image(resourcePath);
    ASSERT_FALSE(image.isNull()) << "the Qt SVG image format plugin is missing";
    EXPECT_GT(paintedShare(image), 0.5);
}

class IconResourceAtSize : public testing::TestWithParam<int> {};

// The same expression the program uses for its window icon, with an icon
// theme search path that holds no "svirac", as on a system without the icons
// installed: the fallback has to draw at every size a window manager asks for.
TEST_P(IconResourceAtSize, WindowIconFallsBackToTheCompiledInSvg) {
    const QTemporaryDir emptyThemes;
    ASSERT_TRUE(emptyThemes.isValid());
    QIcon::setThemeSearchPaths({emptyThemes.path()});

    const QIcon icon = QIcon::fromTheme(QStringLiteral("svirac"), QIcon(resourcePath));
    ASSERT_FALSE(icon.isNull()) << "the Qt SVG icon engine plugin is missing";

    const int size = GetParam();
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_GT(paintedShare(image), 0.5);
}

INSTANTIATE_TEST_SUITE_P(WindowManagerSizes, IconResourceAtSize, testing::Values(16, 32, 48, 256));

} // namespace

int main(int argc, char* argv[]) {
    // Only pixmaps are drawn; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
