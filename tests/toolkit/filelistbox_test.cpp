/*
 * Checks the file list on real files: which names it shows and in what order, when it reports a
 * click, and that it gives names back unchanged. setPath starts a reading and waitUntilRead waits
 * for its rows; after that the tests choose files by keyboard and mouse and read fileName. The
 * last test fills a file list and a folder list with the same odd names. It finds each row by its
 * exact name and compares what that row displays, so the stored and the shown form are checked
 * together.
 */
#include "filenames/filenames.h"
#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using toolkit::FileListBox;
using toolkit::FileNameModel;
using toolkit::Twips;

class FileList : public testing::Test {
protected:
    // The keyboard tests need the focus, which a widget gets only in an active window, so the form
    // is shown before each test.
    FileList() { fixtures::showActive(form); }

    void focusList() {
        files.setFocus(Qt::TabFocusReason);
        // Focus may arrive some time after it is asked for, and keys sent before that could be
        // lost to the list.
        ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == &files; }));
    }

    fixtures::TempTree tree;
    toolkit::Form form{QStringLiteral("Files"), 6000, 6000};
    // Takes the tab position before the list, so that a test can enter the list with the Tab key.
    toolkit::TextBox before{form, Twips{120, 120, 3000, 375}, 0};
    FileListBox files{form, Twips{120, 600, 3000, 4000}, 1};
};

TEST_F(FileList, ListsEveryFileButNoFolderInNaturalOrder) {
    for (const char* name : {"track10.ogg", "Track1.ogg", "track2.ogg", "README", ".hidden",
                             "b.MP3", "a.b.c", "Zeta.wav"}) {
        tree.file(QString::fromUtf8(name));
    }
    tree.folder(QStringLiteral("folder"));
    tree.folder(QStringLiteral(".git"));
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/Zeta.wav"),
                            tree.root() + QStringLiteral("/link.ogg")));
    // Links count as what they lead to: link.ogg is listed as a file, while the link to a folder
    // and the one to nothing are left out.
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/folder"),
                            tree.root() + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/missing"),
                            tree.root() + QStringLiteral("/broken.ogg")));

    ASSERT_TRUE(files.setPath(tree.root() + QStringLiteral("/")));
    EXPECT_EQ(files.path(), tree.root());
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    // Unlike the folder list, this one keeps hidden names. Case is ignored, so README stands
    // between link.ogg and Track1.ogg, and track2 comes before track10 by value.
    EXPECT_EQ(fixtures::displayTexts(*files.model()),
              (QStringList{".hidden", "a.b.c", "b.MP3", "link.ogg", "README", "Track1.ogg",
                           "track2.ogg", "track10.ogg", "Zeta.wav"}));
}

TEST_F(FileList, ClickFollowsTheUsersChoiceNotSetPath) {
    for (const char* name : {"alpha.ogg", "beta.ogg", "gamma.ogg", "tango.ogg", "zulu.ogg"}) {
        tree.file(QString::fromUtf8(name));
    }
    // Made before setPath, so that a click from filling the list would be counted too.
    QSignalSpy clicks(&files, &FileListBox::click);
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(files.fileName(), QString());

    // Tabbing in chooses nothing; the first Down chooses the first file.
    before.setFocus();
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &files);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(files.fileName(), QString());

    struct Step {
        Qt::Key key;
        const char* chosen;
    };
    int expectedClicks = 0;
    // Each key makes one choice and one click. Down starts at the first file because nothing was
    // chosen before, and T jumps to the one name that begins with that letter.
    for (const Step step : {Step{Qt::Key_Down, "alpha.ogg"}, Step{Qt::Key_Down, "beta.ogg"},
                            Step{Qt::Key_End, "zulu.ogg"}, Step{Qt::Key_Home, "alpha.ogg"},
                            Step{Qt::Key_T, "tango.ogg"}}) {
        QTest::keyClick(&files, step.key);
        EXPECT_EQ(files.fileName(), QString::fromUtf8(step.chosen));
        EXPECT_EQ(clicks.count(), ++expectedClicks) << step.chosen;
    }

    // Row 2 is the third name, gamma.ogg; rows count from zero.
    QTest::mouseClick(files.viewport(), Qt::LeftButton, Qt::NoModifier,
                      files.visualRect(files.model()->index(2, 0)).center());
    EXPECT_EQ(files.fileName(), QStringLiteral("gamma.ogg"));
    EXPECT_EQ(clicks.count(), ++expectedClicks);

    ASSERT_TRUE(files.setPath(tree.root()));
    // Checked before the reading has ended: the choice is dropped as soon as setPath is called,
    // even for the same folder, and no click is reported for it.
    EXPECT_EQ(files.fileName(), QString()) << "reading the folder again leaves nothing chosen";
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_EQ(clicks.count(), expectedClicks);
}

TEST_F(FileList, GivesBackStrangeNamesExactly) {
    // Names that would change if treated as something else: "%20%41" as an encoded address,
    // "file:x.ogg" as a scheme, " alias .ogg" by trimming, "back\slash.ogg" as a path.
    const QStringList names = {
        QStringLiteral("with blank.ogg"),     QStringLiteral("quote\"s'.ogg"),
        QStringLiteral("new\nline.ogg"),      QStringLiteral("100%.ogg"),
        QStringLiteral("%20%41.mp3"),         QStringLiteral(" alias .ogg"),
        QStringLiteral("file:x.ogg"),         QStringLiteral("back\\slash.ogg"),
        QStringLiteral("tab\there"),          QStringLiteral("-dash.mp3"),
        QStringLiteral("Ćirilica Ђорђе.ogg"), QStringLiteral("日本語.flac"),
    };
    for (const QString& name : names) {
        tree.file(name);
    }
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    focusList();

    QStringList chosen;
    // The first Down chooses the first row and the others move on by one, so as many keys as names
    // visit each file once.
    for (qsizetype i = 0; i < names.size(); ++i) {
        QTest::keyClick(&files, Qt::Key_Down);
        chosen.append(files.fileName());
    }
    QStringList expected = names;
    // The list has a natural order and this sort a plain one, so both sides are sorted alike and
    // only the names themselves are compared.
    expected.sort();
    chosen.sort();
    EXPECT_EQ(chosen, expected);
}

// Both lists show a name so that it can neither break its row nor pass for
// another name, and give back the name exactly.
TEST(ShownNames, BothListsMakeControlsOverridesAndInvisibleMarksVisible) {
    struct Case {
        QString name;
        QString shown;
    };
    // This mark makes the text after it run from right to left: "mp3.exe", the mark and "3pm.txt"
    // would be seen as "mp3.exetxt.mp3".
    const QChar rightToLeftOverride(0x202E);
    // One question mark replaces one mark or control character, so the rest keeps its place.
    // Hebrew letters stay although they run from right to left, and so does the emoji. The lone
    // surrogate in the last row is no character at all and is shown as U+FFFD.
    const std::vector<Case> cases = {
        {QStringLiteral("new\nline"), QStringLiteral("new?line")},
        {QStringLiteral("tab\there"), QStringLiteral("tab?here")},
        {QString(rightToLeftOverride) + QStringLiteral("live"), QStringLiteral("?live")},
        {QStringLiteral("mp3.exe") + rightToLeftOverride + QStringLiteral("3pm.txt"),
         QStringLiteral("mp3.exe?3pm.txt")},
        {QString(QChar(0xFEFF)) + QStringLiteral("song"), QStringLiteral("?song")},
        {QStringLiteral("zero") + QChar(0x200B) + QStringLiteral("width"),
         QStringLiteral("zero?width")},
        {QStringLiteral("isolate") + QChar(0x2067) + QStringLiteral("d"),
         QStringLiteral("isolate?d")},
        {QStringLiteral("line") + QChar(0x2028) + QStringLiteral("separator"),
         QStringLiteral("line?separator")},
        {QStringLiteral("Ђорђе Ćirilica"), QStringLiteral("Ђорђе Ćirilica")},
        {QStringLiteral("\u05E9\u05D9\u05E8"), QStringLiteral("\u05E9\u05D9\u05E8")},
        {QStringLiteral("emoji \U0001F3B5"), QStringLiteral("emoji \U0001F3B5")},
        {QStringLiteral("bad") + QChar(0xDCFF), QStringLiteral("bad") + QChar(0xFFFD)},
    };
    fixtures::TempTree tree;
    const QString files = tree.folder(QStringLiteral("files"));
    const QString folders = tree.folder(QStringLiteral("folders"));
    for (const Case& c : cases) {
        // The last name holds a lone surrogate, which has no UTF-8 form of its own, so the names
        // are encoded by filenames::encodeFileName and their bytes handed straight to open and
        // mkdir.
        const QByteArray name = filenames::encodeFileName(c.name);
        const QByteArray file = QFile::encodeName(files) + '/' + name;
        close(open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        mkdir((QFile::encodeName(folders) + '/' + name).constData(), 0755);
    }
    toolkit::Form form(QStringLiteral("Names"), 6000, 6000);
    toolkit::FileListBox fileList(form, Twips{120, 120, 2800, 4000}, 0);
    toolkit::DirListBox folderList(form, Twips{3000, 120, 2800, 4000}, 1);
    ASSERT_TRUE(fileList.setPath(files));
    ASSERT_TRUE(folderList.setPath(folders));
    ASSERT_TRUE(fixtures::waitUntilRead(fileList));
    ASSERT_TRUE(fixtures::waitUntilRead(folderList));

    const QAbstractItemModel& fileRows = *fileList.model();
    const QAbstractItemModel& folderRows = *folderList.model();
    // The folder list starts with the chain of parents and has its own folder highlighted, so the
    // subfolders begin one row below that.
    const int firstSubfolder = folderList.currentIndex().row() + 1;
    ASSERT_EQ(fileRows.rowCount(), static_cast<int>(cases.size()));
    ASSERT_EQ(folderRows.rowCount() - firstSubfolder, static_cast<int>(cases.size()));
    for (const Case& c : cases) {
        // The search goes by the exact name, not the shown one. A row is found only if the list
        // kept the name unchanged behind the text it displays.
        const QModelIndexList file = fileRows.match(
            fileRows.index(0, 0), FileNameModel::FileNameRole, c.name, 1, Qt::MatchExactly);
        const QModelIndexList folder = folderRows.match(
            folderRows.index(firstSubfolder, 0), toolkit::DirListBox::FolderPathRole,
            folders + u'/' + c.name, 1, Qt::MatchExactly);
        // Both must be found before first() is called below, which needs a list that is not empty.
        ASSERT_EQ(file.size(), 1) << c.shown.toStdString();
        ASSERT_EQ(folder.size(), 1) << c.shown.toStdString();
        // A tooltip or a screen reader must not bring back what the row hides, so the three texts
        // have to agree.
        for (const int role :
             {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)}) {
            EXPECT_EQ(file.first().data(role).toString(), c.shown) << "file list, role " << role;
            EXPECT_EQ(folder.first().data(role).toString(), c.shown)
                << "folder list, role " << role;
        }
    }
}

} // namespace
