#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using toolkit::Twips;

// An icon theme of the test's own, made current for the test and put back
// afterwards, so that what the lists show does not depend on the themes the
// machine has. It holds a specific icon for some types (text-plain) and only
// the generic one for others (audio-x-generic, not audio-mpeg), to tell the
// two lookups apart.
class OwnIconTheme {
public:
    static constexpr const char* name = "svirac-test-theme";

    explicit OwnIconTheme(const QStringList& iconNames)
        : iconNames_(iconNames), previousTheme_(QIcon::themeName()),
          previousSearchPaths_(QIcon::themeSearchPaths()) {
        const QString folder = root_.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/16x16/all")));
        writeIndex(folder);
        QImage square(16, 16, QImage::Format_ARGB32);
        square.fill(Qt::darkCyan);
        for (const QString& icon : iconNames) {
            EXPECT_TRUE(square.save(folder + QStringLiteral("/16x16/all/") + icon +
                                    QStringLiteral(".png")));
        }
        QIcon::setThemeSearchPaths(QStringList{root_.path()} + previousSearchPaths_);
        QIcon::setThemeName(QString::fromLatin1(name));
    }
    ~OwnIconTheme() {
        QIcon::setThemeName(previousTheme_);
        QIcon::setThemeSearchPaths(previousSearchPaths_);
    }
    OwnIconTheme(const OwnIconTheme&) = delete;
    OwnIconTheme& operator=(const OwnIconTheme&) = delete;

    bool has(const QString& iconName) const { return iconNames_.contains(iconName); }

private:
    static void writeIndex(const QString& folder) {
        QFile index(folder + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Svirac test\nDirectories=16x16/all\n\n"
                    "[16x16/all]\nSize=16\nType=Fixed\n");
    }

    QTemporaryDir root_;
    QStringList iconNames_;
    QString previousTheme_;
    QStringList previousSearchPaths_;
};

QIcon iconOfRow(const QAbstractItemModel& model, int row) {
    return model.index(row, 0).data(Qt::DecorationRole).value<QIcon>();
}

class ListIcons : public testing::Test {
protected:
    // The lists take the theme's icons after the window's first frame.
    void showFirstFrame() {
        const QSignalSpy drawn(&form, &toolkit::Form::firstFrameDrawn);
        form.show();
        ASSERT_TRUE(fixtures::waitFor([&] { return drawn.count() > 0; }));
    }

    OwnIconTheme theme{{"audio-x-generic", "text-plain", "image-png", "image-x-generic",
                        "application-x-generic", "folder", "folder-open", "drive-harddisk"}};
    fixtures::TempTree tree;
    toolkit::Form form{QStringLiteral("Icons"), 6000, 6000};
    toolkit::DirListBox folders{form, Twips{120, 120, 2800, 4000}, 0};
    toolkit::FileListBox files{form, Twips{3000, 120, 2800, 4000}, 1};
    toolkit::DriveListBox drives{form, Twips{120, 4200, 2800, 300}, 2};
};

// Until the first frame every row has a transparent stand-in of the icon's
// size, so the first frame needs no theme and nothing moves when the icons come.
TEST_F(ListIcons, WaitForTheFirstFrameInTheSizeOfTheIcons) {
    tree.folder(QStringLiteral("inner"));
    QFile(tree.file(QStringLiteral("song.mp3"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(folders.setPath(tree.root()));
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    const std::vector<const QAbstractItemModel*> lists{folders.model(), files.model(),
                                                       drives.model()};
    std::vector<QSize> standInSizes;
    for (const QAbstractItemModel* list : lists) {
        const QIcon standIn = iconOfRow(*list, 0);
        EXPECT_TRUE(standIn.name().isEmpty());
        const QImage image = standIn.pixmap(QSize(16, 16)).toImage();
        EXPECT_EQ(qAlpha(image.pixel(8, 8)), 0);
        standInSizes.push_back(standIn.actualSize(QSize(64, 64)));
    }

    showFirstFrame();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const QIcon icon = iconOfRow(*lists[i], 0);
        EXPECT_FALSE(icon.name().isEmpty()) << "list " << i;
        EXPECT_EQ(icon.actualSize(standInSizes[i]), standInSizes[i]) << "list " << i;
    }
}

// What a file holds must not matter: only its name does. Files whose content
// says otherwise show that nothing looked inside.
TEST_F(ListIcons, EachFileShowsTheThemesIconForItsTypeByNameAlone) {
    const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        const char* name;
        QByteArray content;
        // Empty: the plain file icon, as the theme has no video icons.
        const char* icon;
    };
    const std::vector<Case> cases = {
        {"song.mp3", "", "audio-x-generic"},
        {"Loud.OGG", "", "audio-x-generic"},
        {"notes.txt", pngSignature, "text-plain"},
        {"cover.png", "no picture", "image-png"},
        {"picture", pngSignature, "application-x-generic"},
        {"data.unknownkind", "", "application-x-generic"},
        {"clip.mkv", "", ""},
    };
    for (const Case& c : cases) {
        QFile file(tree.file(QString::fromUtf8(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    showFirstFrame();

    const QAbstractItemModel& model = *files.model();
    ASSERT_EQ(model.rowCount(), static_cast<int>(cases.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString name =
            model.index(row, 0).data(toolkit::FileNameModel::FileNameRole).toString();
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& candidate) {
            return name == QString::fromUtf8(candidate.name);
        });
        ASSERT_NE(c, cases.end()) << name.toStdString();
        const QIcon icon = iconOfRow(model, row);
        EXPECT_FALSE(icon.isNull()) << c->name;
        if (*c->icon != '\0') {
            EXPECT_EQ(icon.name(), QString::fromLatin1(c->icon)) << c->name;
        } else {
            EXPECT_FALSE(theme.has(icon.name()))
                << c->name << " shows " << icon.name().toStdString();
        }
    }
}

TEST_F(ListIcons, FoldersShowTheThemesOpenAndClosedFolders) {
    tree.folder(QStringLiteral("inner/one"));
    tree.folder(QStringLiteral("inner/two"));
    showFirstFrame();
    ASSERT_TRUE(folders.setPath(tree.root() + QStringLiteral("/inner")));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    const QAbstractItemModel& model = *folders.model();
    const int current = folders.currentIndex().row();
    ASSERT_EQ(model.rowCount(), current + 3);
    for (int row = 0; row < model.rowCount(); ++row) {
        const char* expected = row <= current ? "folder-open" : "folder";
        EXPECT_EQ(iconOfRow(model, row).name(), QString::fromLatin1(expected))
            << model.index(row, 0).data().toString().toStdString();
    }
}

// Without a desktop there is no theme to show file types with; a theme someone
// chose stays.
TEST(IconTheme, AFormPicksAdwaitaOnlyWhenNoThemeWasChosen) {
    struct Case {
        const char* before;
        const char* after;
    };
    const auto restore =
        qScopeGuard([previous = QIcon::themeName()] { QIcon::setThemeName(previous); });
    for (const Case c :
         {Case{"", "Adwaita"}, Case{"hicolor", "Adwaita"}, Case{"breeze-dark", "breeze-dark"}}) {
        QIcon::setThemeName(QString::fromLatin1(c.before));
        ASSERT_EQ(QIcon::themeName(), QString::fromLatin1(c.before)) << "the platform's own theme";
        const toolkit::Form form(QStringLiteral("Theme"), 3000, 3000);
        EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(c.after)) << "before: " << c.before;
    }
}

} // namespace
