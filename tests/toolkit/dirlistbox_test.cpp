/*
 * Checks the folder list against real folders in a temporary tree: which rows it shows, what moves
 * it to another folder and how it answers a drive's value. setPath takes the new folder at once
 * while the rows arrive later, so the tests call waitUntilRead before they look at rows. The
 * helpers read the rows back through the list's model as text, path and level. One fixture sets
 * the list beside a default button whose clicks it counts; the other moves the process into a
 * temporary folder before a list is built.
 */
#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/disk/drives.h"
#include "window/toolkit/form.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using toolkit::DirListBox;
using toolkit::Twips;

struct Entry {
    QString text;
    QString path;
    int level;
};

// Copies the rows out in the order shown, so that they stay comparable after the model changes.
std::vector<Entry> entriesOf(const DirListBox& list) {
    std::vector<Entry> entries;
    const QAbstractItemModel& model = *list.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        entries.push_back({index.data().toString(),
                           index.data(DirListBox::FolderPathRole).toString(),
                           index.data(DirListBox::FolderLevelRole).toInt()});
    }
    return entries;
}

// Searches downwards from the first row and stops at the first exact match, so a parent in the
// chain is found before a subfolder of the same name. Without a match the index is invalid.
QModelIndex entryNamed(const DirListBox& list, const QString& text) {
    const QModelIndexList found =
        list.model()->match(list.model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// T/music/rock with subfolders in an order only a natural sort gets right, a
// hidden folder and a file that does not belong in a folder list.
class FolderList : public testing::Test {
protected:
    // The members are built before this body runs, so the list already exists when the folders are
    // made; it learns of them when a test calls setPath.
    FolderList() {
        for (const char* name : {"alpha", "Beta", "item10", "item2", ".hidden"}) {
            tree.folder(QStringLiteral("music/rock/") + QString::fromUtf8(name));
        }
        tree.file(QStringLiteral("music/rock/song.ogg"));
        // Canonical, since the temporary folder may be reached through a symbolic link and the
        // tests compare paths as text.
        rock = QFileInfo(tree.root() + QStringLiteral("/music/rock")).canonicalFilePath();
        music = QFileInfo(rock).path();
        // An Enter that the list does not use itself goes on to the default button, and plays
        // shows whether that happened.
        form.setDefaultButton(play);
        QObject::connect(&play, &toolkit::CommandButton::click, [this] { ++plays; });
    }

    fixtures::TempTree tree;
    QString rock;
    QString music;
    // The form comes before its controls, as they are built on it, and members are destroyed in
    // reverse order.
    toolkit::Form form{QStringLiteral("Folders"), 6000, 6000};
    toolkit::DirListBox folders{form, Twips{120, 120, 3000, 4000}, 0};
    toolkit::CommandButton play{form, QStringLiteral("&Play"), Twips{3300, 120, 1500, 495}, 1};
    int plays = 0;
};

TEST_F(FolderList, ShowsTheChainOfParentsThenTheSubfoldersWithoutHiddenOnes) {
    ASSERT_TRUE(folders.setPath(rock));
    EXPECT_EQ(folders.path(), rock) << "the folder is current at once";
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    const std::vector<Entry> entries = entriesOf(folders);
    const QString mountPoint = toolkit::driveHolding(rock, toolkit::mountedDrives()).mountPoint;
    // With "/" as mount point and rock at /tmp/x/music/rock, below is tmp, x, music, rock. The
    // chain is then 5 rows, counting the mount point, and the 4 visible subfolders make 9.
    const QStringList below = rock.mid(mountPoint.size()).split(u'/', Qt::SkipEmptyParts);
    const std::size_t chainLength = static_cast<std::size_t>(below.size()) + 1;
    ASSERT_EQ(entries.size(), chainLength + 4);

    EXPECT_EQ(entries[0].text, mountPoint);
    EXPECT_EQ(entries[0].path, mountPoint);
    for (std::size_t i = 1; i < chainLength; ++i) {
        EXPECT_EQ(entries[i].text, below[static_cast<qsizetype>(i - 1)]);
        // Each row of the chain is the direct parent of the next one, which ties the paths
        // together and not just the texts.
        EXPECT_EQ(QFileInfo(entries[i].path).path(), entries[i - 1].path);
        EXPECT_EQ(entries[i].level, static_cast<int>(i));
    }
    EXPECT_EQ(entries[chainLength - 1].path, rock);

    // Case is ignored, which puts Beta after alpha, and digits compare as numbers, which puts
    // item2 before item10. Neither .hidden nor song.ogg may turn up.
    const QStringList subfolders = {"alpha", "Beta", "item2", "item10"};
    for (qsizetype i = 0; i < subfolders.size(); ++i) {
        const Entry& entry = entries[chainLength + static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.text, subfolders[i]);
        EXPECT_EQ(entry.path, rock + u'/' + subfolders[i]);
        // The subfolders share one level, one deeper than rock, whose own level is chainLength -
        // 1.
        EXPECT_EQ(entry.level, static_cast<int>(chainLength));
    }
    EXPECT_EQ(folders.currentIndex().data(DirListBox::FolderPathRole).toString(), rock);
}

TEST_F(FolderList, ChangesWhenTheFolderChangesByCodeOrByTheUser) {
    fixtures::showActive(form);
    // The trailing slash is dropped, which is why the same path without it is no change below. The
    // spy is made after this call, so its count starts at zero.
    ASSERT_TRUE(folders.setPath(rock + QStringLiteral("/")));
    QSignalSpy changes(&folders, &DirListBox::change);

    EXPECT_TRUE(folders.setPath(rock));
    EXPECT_EQ(changes.count(), 0) << "set to the folder it already shows";
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    folders.setFocus();
    // Moving the highlight leaves the path alone; it is the Return that opens the folder and
    // brings the one change.
    folders.setCurrentIndex(entryNamed(folders, QStringLiteral("item2")));
    QTest::keyClick(&folders, Qt::Key_Return);
    EXPECT_EQ(folders.path(), rock + QStringLiteral("/item2"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(plays, 0) << "Enter that opens a folder is not the default button's";
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    // Looked up after the reading has ended, because the rows differ from those shown for rock.
    const QModelIndex parent = entryNamed(folders, QStringLiteral("music"));
    const QPoint centre = folders.visualRect(parent).center();
    // A double click starts as a click.
    QTest::mouseClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(changes.count(), 1) << "a single click only highlights";
    QTest::mouseDClick(folders.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(folders.path(), music);
    EXPECT_EQ(changes.count(), 2);

    EXPECT_TRUE(folders.setPath(rock));
    EXPECT_EQ(changes.count(), 3);
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    // With the current folder highlighted there is nothing to open.
    QTest::keyClick(&folders, Qt::Key_Return);
    // The highlighted row is the folder already shown, so the list lets Enter through to the
    // button and reports no change.
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(changes.count(), 3);
}

// Asked for again while it is read, a folder is read once for both asks. The
// reading used to take itself for unwanted when the second ask joined just
// after it had learnt that the first had gone, and ended without a name.
TEST_F(FolderList, AFolderAskedForAgainWhileItIsReadIsListedWhole) {
    const QStringList subfolders = {"alpha", "Beta", "item2", "item10"};
    // Whether the second ask meets the reading at the critical moment is a matter of timing, hence
    // the many rounds. Going to music first makes rock a new folder again in each of them.
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(folders.setPath(music));
        ASSERT_TRUE(folders.setPath(rock));
        ASSERT_TRUE(folders.setPath(rock));
        ASSERT_TRUE(fixtures::waitUntilRead(folders));
        QStringList listed;
        for (const Entry& entry : entriesOf(folders)) {
            // The slash at the end of the prefix keeps rock itself and its parents out, leaving
            // the subfolders.
            if (entry.path.startsWith(rock + u'/')) {
                listed.append(entry.text);
            }
        }
        ASSERT_EQ(listed, subfolders) << "round " << round;
    }
}

TEST_F(FolderList, ADriveWhoseLastFolderHasGoneOpensAtItsMountPoint) {
    const toolkit::Mount drive = toolkit::driveHolding(rock, toolkit::mountedDrives());
    ASSERT_TRUE(folders.setPath(rock + QStringLiteral("/alpha")));
    // Beta is now the last folder shown on this drive, the one its drive value would lead back to.
    // Its removal forces the fall back to the mount point.
    ASSERT_TRUE(folders.setPath(rock + QStringLiteral("/Beta")));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    ASSERT_TRUE(QDir(rock + QStringLiteral("/Beta")).removeRecursively());
    QSignalSpy errors(&folders, &DirListBox::error);

    const toolkit::Result<QString> shown = folders.setPath(toolkit::driveValue(drive));
    ASSERT_TRUE(shown) << shown.reason().toStdString();
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    EXPECT_EQ(folders.path(), drive.mountPoint);
    EXPECT_EQ(errors.count(), 0);
}

class FolderListAtStart : public testing::Test {
protected:
    FolderListAtStart() : previous(QDir::currentPath()) {
        // canonicalPath leaves out the last part of the path: for .../start/inner it gives
        // .../start, with links resolved, so start has a subfolder to show.
        start = QFileInfo(tree.folder(QStringLiteral("start/inner"))).canonicalPath();
        QDir::setCurrent(start);
    }
    // The current folder belongs to the whole process, so later tests would inherit it. This body
    // runs before tree is destroyed, so the process has left the folder by the time it is removed.
    ~FolderListAtStart() override { QDir::setCurrent(previous); }

    QString previous;
    fixtures::TempTree tree;
    QString start;
};

TEST_F(FolderListAtStart, ShowsTheCurrentFolderAndStaysThereForItsDrive) {
    // Built here, once the fixture has changed the current folder, because the list takes its
    // first path from there when it is made.
    toolkit::Form form(QStringLiteral("Folders"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    toolkit::DriveListBox drives(form, Twips{3300, 120, 2000, 315}, 1);
    EXPECT_EQ(folders.path(), start);
    EXPECT_EQ(drives.drive(), drives.driveOf(start));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));

    EXPECT_TRUE(folders.setPath(drives.drive()));
    EXPECT_EQ(folders.path(), start) << "a drive's current folder, not its mount point";
}

} // namespace
