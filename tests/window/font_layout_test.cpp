// The main window in the desktop fonts people meet, from 8 to 16 points, on
// Qt's offscreen platform with the real fonts: every control's text has room
// in its control as the style lays the control out, no two controls overlap,
// and the window keeps the proportions of its layout table.
#include "tests/support/fixtures.h"
#include "window/form1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

struct DesktopFont {
    const char* family;
    const char* package;
    int points;
};

void PrintTo(const DesktopFont& font, std::ostream* out) {
    *out << font.family << ' ' << font.points << " pt";
}

// GNOME's, Debian's fallback, KDE's and the metric twin of the commonest
// office font.
std::vector<DesktopFont> desktopFonts() {
    const std::vector<DesktopFont> families{{"Cantarell", "fonts-cantarell", 0},
                                            {"DejaVu Sans", "fonts-dejavu-core", 0},
                                            {"Noto Sans", "fonts-noto-core", 0},
                                            {"Liberation Sans", "fonts-liberation2", 0}};
    std::vector<DesktopFont> fonts;
    for (const DesktopFont& family : families) {
        for (int points = 8; points <= 16; ++points) {
            fonts.push_back({family.family, family.package, points});
        }
    }
    return fonts;
}

const std::vector<const char*> controlNames{"Label2", "Drive1", "Label3", "Label4",  "Dir1",
                                            "File1",  "Label1", "Text1",  "cmdplay", "cmdStop"};

// Where the style draws a control's one line of text.
QRect textArea(QWidget& control) {
    QStyle& style = *control.style();
    if (auto* button = qobject_cast<QPushButton*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style.subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        return style.subElementRect(QStyle::SE_LineEditContents, &option, edit)
            .marginsRemoved(edit->textMargins());
    }
    if (auto* combo = qobject_cast<QComboBox*>(&control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.frame = combo->hasFrame();
        return style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                    combo);
    }
    if (auto* list = qobject_cast<QListView*>(&control)) {
        return list->visualRect(list->model()->index(0, 0)).intersected(list->viewport()->rect());
    }
    return control.contentsRect();
}

// Captions are known and must show whole; the other controls show text of any
// length, which must at least have the height of a line.
QSize textToFit(QWidget& control) {
    const QFontMetrics metrics = control.fontMetrics();
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        caption = label->text();
    } else if (auto* button = qobject_cast<QPushButton*>(&control)) {
        caption = button->text();
    }
    return caption.isEmpty() ? QSize(0, metrics.height())
                             : metrics.size(Qt::TextShowMnemonic, caption);
}

// What a control covers of the window: a label only its text, which may stand
// in a larger box (the table gives Label1 a box reaching into Text1's); any
// other control the whole of its rectangle.
QRect covered(QWidget& control) {
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               textToFit(*label), label->contentsRect());
        return text.translated(label->pos());
    }
    return control.geometry();
}

class MainWindowInFont : public ::testing::TestWithParam<DesktopFont> {
protected:
    void SetUp() override {
        const DesktopFont& font = GetParam();
        ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(font.family)))
            << font.family << " is missing: scripts/setup.sh installs " << font.package;
        tree.folder(QStringLiteral("music/sub"));
        tree.file(QStringLiteral("music/Izabrani mp3 fajl.mp3"));
        previous = QDir::currentPath();
        QDir::setCurrent(tree.root() + QStringLiteral("/music"));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QWidget& control(QWidget& form, const char* name) {
        auto* found = form.findChild<QWidget*>(QString::fromLatin1(name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *found;
    }

    fixtures::TempTree tree;
    QString previous;
};

TEST_P(MainWindowInFont, ShowsEveryTextWholeWithoutOverlapsInTheTablesProportions) {
    const fixtures::ApplicationFont desktopFont(
        QFont(QString::fromLatin1(GetParam().family), GetParam().points));
    window::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    for (const char* name : controlNames) {
        QWidget& shown = control(form, name);
        const QRect area = textArea(shown);
        const QSize text = textToFit(shown);
        EXPECT_GE(area.width(), text.width()) << name << " clips its text";
        EXPECT_GE(area.height(), text.height()) << name << " clips its text";
        EXPECT_TRUE(form.rect().contains(shown.geometry())) << name << " leaves the window";
        if (auto* button = qobject_cast<QPushButton*>(&shown)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            EXPECT_GE(button->height(), button->sizeHint().height()) << name;
        }
    }
    for (std::size_t i = 0; i < controlNames.size(); ++i) {
        for (std::size_t j = i + 1; j < controlNames.size(); ++j) {
            EXPECT_FALSE(covered(control(form, controlNames[i]))
                             .intersects(covered(control(form, controlNames[j]))))
                << controlNames[i] << " and " << controlNames[j] << " overlap";
        }
    }
    // 6210 x 5550 twips, never smaller than at 15 twips a pixel.
    EXPECT_GE(form.width(), 414);
    EXPECT_GE(form.height(), 370);
    EXPECT_NEAR(form.height(), form.width() * 5550.0 / 6210.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(DesktopFonts, MainWindowInFont, ::testing::ValuesIn(desktopFonts()),
                         [](const ::testing::TestParamInfo<DesktopFont>& font) {
                             std::string name = font.param.family;
                             std::erase(name, ' ');
                             return name + std::to_string(font.param.points) + "pt";
                         });

} // namespace
