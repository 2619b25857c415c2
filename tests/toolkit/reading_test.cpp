// The lists read folders off the event loop: what a person sees while a
// folder is read, from a share that answers slowly (a FUSE file system made
// by the test) and from the local disk.
#include "tests/support/fixtures.h"
#include "tests/support/folder_content.h"
#include "tests/support/slow_fs.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/form.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using toolkit::Twips;

// cursor() alone would also report a shape inherited from the parent; WA_SetCursor shows that the
// list has a cursor of its own.
bool busy(const QWidget& list) {
    return list.testAttribute(Qt::WA_SetCursor) && list.cursor().shape() == Qt::BusyCursor;
}

// The names one full read of the folder gives, in the lists' order.
QStringList wholeFolder(const QString& folder, bool files) {
    fixtures::FolderContent content = fixtures::readFolder(folder).value();
    QStringList names = files ? content.files : content.folders;
    // Hidden names are left out of the expected folders only; the expected files keep every name
    // that was read.
    if (!files) {
        names.removeIf(toolkit::isHiddenName);
    }
    toolkit::sortNaturally(names);
    return names;
}

QStringList exactNames(const toolkit::FileListBox& files) {
    // Reads the exact names rather than the text displayed, since the two can differ.
    return fixtures::rowsOf(*files.model(), toolkit::FileNameModel::FileNameRole);
}

// Both lists on a form, beside a button that stands for the rest of the
// window.
struct Lists {
    // Declared first because both lists take the form in their constructors. Members are destroyed
    // in reverse order, so the lists go before it.
    toolkit::Form form{QStringLiteral("Lists"), 6000, 6000};
    toolkit::DirListBox folders{form, Twips{120, 120, 2800, 4000}, 0};
    toolkit::FileListBox files{form, Twips{3000, 120, 2800, 4000}, 1};
};

TEST(BusyPointer, ShowsOverAListWhileItReadsAndNeverAfter) {
    fixtures::TempTree tree;
    const QString music = tree.folder(QStringLiteral("music/rock"));
    tree.file(QStringLiteral("music/rock/song.ogg"));
    Lists lists;
    fixtures::showActive(lists.form);
    ASSERT_TRUE(fixtures::waitUntilRead(lists.folders));
    ASSERT_TRUE(fixtures::waitUntilRead(lists.files));
    EXPECT_FALSE(busy(lists.folders));
    EXPECT_FALSE(busy(lists.files));

    // setPath() returns before the reading is over, so the pointer can be checked at once, before
    // the event loop has delivered the result.
    ASSERT_TRUE(lists.folders.setPath(music));
    ASSERT_TRUE(lists.files.setPath(music));
    EXPECT_TRUE(busy(lists.folders));
    EXPECT_TRUE(busy(lists.files));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr)
        << "only over the lists: the rest of the window is not busy";
    ASSERT_TRUE(fixtures::waitUntilRead(lists.folders));
    ASSERT_TRUE(fixtures::waitUntilRead(lists.files));
    EXPECT_FALSE(busy(lists.folders));
    EXPECT_FALSE(busy(lists.files));

    QStringList reasons;
    QObject::connect(&lists.files, &toolkit::FileListBox::error, [&](const QString& reason) {
        reasons.append(reason);
        EXPECT_FALSE(busy(lists.files)) << "gone before anyone is told";
    });
    // A missing folder is still accepted here: setPath() returns true, and the failure comes later
    // through the error signal, once.
    ASSERT_TRUE(lists.files.setPath(music + QStringLiteral("/gone")));
    ASSERT_TRUE(fixtures::waitUntilRead(lists.files));
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_FALSE(busy(lists.files));
}

// A share whose listing comes slowly, a page at a time: a big folder on it
// takes a few seconds to read.
class SlowShare : public testing::Test {
protected:
    void SetUp() override {
        if (const auto unavailable = slowfs::unavailable()) {
            GTEST_SKIP() << *unavailable;
        }
        if (!slowfs::ownMounts() && geteuid() == 0) {
            GTEST_SKIP() << "root, but no mount namespace of its own";
        }
        tree.folder(QStringLiteral("share-source/album"));
        for (int track = 1; track <= 3000; ++track) {
            tree.file(QStringLiteral("share-source/track %1.mp3").arg(track));
        }
        // Mounted last, so the 3,000 files are created directly in the source folder and not
        // through the slowed share.
        share = std::make_unique<slowfs::SlowFs>(
            (tree.root() + QStringLiteral("/share-source")).toStdString(), mountPoint.toStdString(),
            std::vector<std::string>{"--delay", "readdir=80"});
    }

    // The order of these members matters. mountPoint is made inside tree, so tree must exist
    // first, and share is destroyed before the tree that holds both its source and its mount
    // point.
    fixtures::TempTree tree;
    QString mountPoint = tree.folder(QStringLiteral("share"));
    std::unique_ptr<slowfs::SlowFs> share;
};

TEST_F(SlowShare, AListFillsInBatchesAndEndsWithTheWholeFolder) {
    Lists lists;
    fixtures::showActive(lists.form);
    int batches = 0;
    int partlyShown = 0;
    // Each layout change counts as a batch, and as a partial one if the list is still reading at
    // that moment. With two changes, the last of them after the reading, batches would be 2 and
    // partlyShown 1.
    QObject::connect(lists.files.model(), &QAbstractItemModel::layoutChanged, [&] {
        ++batches;
        partlyShown += lists.files.reading() ? 1 : 0;
    });
    // Set up before setPath(), so that a signal sent early is not missed. Exactly one is expected
    // however many batches come.
    QSignalSpy filled(&lists.files, &toolkit::FileListBox::filled);
    ASSERT_TRUE(lists.files.setPath(mountPoint));
    EXPECT_EQ(lists.files.path(), mountPoint) << "the folder is shown at once";

    ASSERT_TRUE(fixtures::waitUntilRead(lists.files));
    EXPECT_GE(batches, 2);
    EXPECT_GE(partlyShown, 1) << "some names were shown before all were read";
    EXPECT_EQ(filled.count(), 1);
    EXPECT_EQ(exactNames(lists.files), wholeFolder(mountPoint, true));
}

TEST_F(SlowShare, AChoiceMadeWhileItFillsStaysChosen) {
    Lists lists;
    fixtures::showActive(lists.form);
    QSignalSpy clicks(&lists.files, &toolkit::FileListBox::click);
    ASSERT_TRUE(lists.files.setPath(mountPoint));
    ASSERT_TRUE(fixtures::waitFor([&] { return lists.files.model()->rowCount() > 0; }));
    // If the reading were already over, the rest would pass without showing that a choice survives
    // later batches.
    ASSERT_TRUE(lists.files.reading()) << "the share answered too fast to choose meanwhile";

    lists.files.setFocus();
    QTest::keyClick(&lists.files, Qt::Key_Down);
    const QString chosen = lists.files.fileName();
    ASSERT_FALSE(chosen.isEmpty());
    ASSERT_TRUE(fixtures::waitUntilRead(lists.files));
    EXPECT_EQ(lists.files.fileName(), chosen);
    // Names sorted in above the chosen one can move its row, so the current row is checked by its
    // name as well as fileName().
    EXPECT_EQ(lists.files.currentIndex().data(toolkit::FileNameModel::FileNameRole).toString(),
              chosen);
    EXPECT_EQ(clicks.count(), 1) << "the names coming in are not the user's choice";
}

TEST_F(SlowShare, AFolderChangedWhileItIsReadEndsWithWhatItHoldsNow) {
    Lists lists;
    ASSERT_TRUE(lists.files.setPath(mountPoint));
    ASSERT_TRUE(lists.folders.setPath(mountPoint));
    ASSERT_TRUE(fixtures::waitFor([&] { return lists.files.model()->rowCount() > 0; }));
    // The changes below must fall within the first reading, or they would only test how a finished
    // list is updated.
    ASSERT_TRUE(lists.files.reading());
    // Through the share, as another computer on the network would.
    ASSERT_TRUE(QFile::remove(mountPoint + QStringLiteral("/track 1.mp3")));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(mountPoint + QStringLiteral("/a new one.mp3")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(mountPoint).mkdir(QStringLiteral("new album")));

    // Read after the changes, so the expected names lack "track 1.mp3" and include "a new one.mp3"
    // and "new album".
    const QStringList files = wholeFolder(mountPoint, true);
    const QStringList folders = wholeFolder(mountPoint, false);
    // Waits for the rows themselves and not for the end of a reading, because the first reading
    // may end before the changes have reached the list.
    EXPECT_TRUE(fixtures::waitFor([&] { return exactNames(lists.files) == files; }));
    // Only the rows below the current one are compared, as those are the subfolders of the open
    // folder. With the current row at 3, the comparison starts at row 4.
    EXPECT_TRUE(fixtures::waitFor([&] {
        return fixtures::rowsOf(*lists.folders.model(), Qt::DisplayRole)
                   .mid(lists.folders.currentIndex().row() + 1) == folders;
    }));
}

TEST_F(SlowShare, TheListAnswersWhileAShareHoldsItsReadingForGood) {
    Lists lists;
    fixtures::showActive(lists.form);
    // Sent before setPath(), so that the list's reading of the share is caught by it.
    share->command("hang readdir");
    ASSERT_TRUE(lists.folders.setPath(mountPoint));
    EXPECT_EQ(lists.folders.path(), mountPoint);

    // The reading waits; the event loop does not, and another folder can be
    // opened meanwhile.
    QTest::qWait(300);
    EXPECT_TRUE(lists.folders.reading());
    // Opening a local folder must not wait for the stuck reading, and the path checked afterwards
    // shows that the abandoned share did not take the list back.
    ASSERT_TRUE(lists.folders.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(lists.folders));
    EXPECT_EQ(lists.folders.path(), tree.root());
    // Lets the held reading go on before the fixture takes the share down.
    share->command("release");
}

} // namespace
