// The lists follow the disk: names that come, go or are renamed in the folder
// shown appear and disappear by themselves, the entry chosen stays chosen, and
// a burst of changes is read a few times, not once a change.
#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/folderwatch.h"
#include "window/toolkit/form.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using toolkit::Twips;

QStringList fileNames(const toolkit::FileListBox& files) {
    return fixtures::rowsOf(*files.model(), toolkit::FileNameModel::FileNameRole);
}

// The subfolders the folder list shows below the current folder.
QStringList subfolders(const toolkit::DirListBox& folders) {
    return fixtures::rowsOf(*folders.model(), Qt::DisplayRole)
        .mid(folders.currentIndex().row() + 1);
}

void touch(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class LiveLists : public testing::Test {
protected:
    LiveLists() {
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            touch(folder + u'/' + QString::fromLatin1(name));
        }
        tree.folder(QStringLiteral("music/one"));
        tree.folder(QStringLiteral("music/two"));
        fixtures::showActive(form);
        EXPECT_TRUE(files.setPath(folder));
        EXPECT_TRUE(folders.setPath(folder));
        EXPECT_TRUE(fixtures::waitUntilRead(files));
        EXPECT_TRUE(fixtures::waitUntilRead(folders));
    }

    fixtures::TempTree tree;
    QString folder = tree.folder(QStringLiteral("music"));
    toolkit::Form form{QStringLiteral("Live"), 6000, 6000};
    toolkit::DirListBox folders{form, Twips{120, 120, 2800, 4000}, 0};
    toolkit::FileListBox files{form, Twips{3000, 120, 2800, 4000}, 1};
};

TEST_F(LiveLists, FilesComeGoAndAreRenamedWhileTheChosenOneStaysChosen) {
    files.setFocus();
    QTest::keyClick(&files, Qt::Key_Down);
    QTest::keyClick(&files, Qt::Key_Down);
    ASSERT_EQ(files.fileName(), QStringLiteral("b.mp3"));
    QSignalSpy clicks(&files, &toolkit::FileListBox::click);

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList listed;
    };
    const std::vector<Step> steps{
        {"a file copied in before the chosen one",
         [&] { ASSERT_TRUE(QFile::copy(folder + "/c.mp3", folder + "/aa.mp3")); },
         {"a.mp3", "aa.mp3", "b.mp3", "c.mp3"}},
        {"a file removed",
         [&] { ASSERT_TRUE(QFile::remove(folder + "/a.mp3")); },
         {"aa.mp3", "b.mp3", "c.mp3"}},
        {"a file renamed",
         [&] { ASSERT_TRUE(QFile::rename(folder + "/c.mp3", folder + "/0 first.mp3")); },
         {"0 first.mp3", "aa.mp3", "b.mp3"}},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files) == step.listed; }))
            << step.what;
        EXPECT_EQ(files.fileName(), QStringLiteral("b.mp3")) << step.what;
        EXPECT_EQ(files.currentIndex().data().toString(), QStringLiteral("b.mp3")) << step.what;
    }
    EXPECT_EQ(clicks.count(), 0) << "the disk's changes are not the user's choice";
    EXPECT_EQ(subfolders(folders), (QStringList{"one", "two"})) << "files are no folders";

    ASSERT_TRUE(QFile::remove(folder + "/b.mp3"));
    EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files).size() == 2; }));
    EXPECT_EQ(files.fileName(), QString()) << "the chosen file has gone";
}

TEST_F(LiveLists, SubfoldersComeGoAndAreRenamedWhileTheHighlightedOneStays) {
    const QModelIndexList two = folders.model()->match(folders.model()->index(0, 0),
                                                       Qt::DisplayRole, QStringLiteral("two"));
    ASSERT_EQ(two.size(), 1);
    folders.setCurrentIndex(two.first());

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList listed;
    };
    const std::vector<Step> steps{
        {"a folder made", [&] { ASSERT_TRUE(QDir(folder).mkdir("new")); }, {"new", "one", "two"}},
        {"a folder renamed",
         [&] { ASSERT_TRUE(QDir(folder).rename("one", "zero")); },
         {"new", "two", "zero"}},
        {"a folder removed",
         [&] { ASSERT_TRUE(QDir(folder + "/new").removeRecursively()); },
         {"two", "zero"}},
        {"a hidden folder made",
         [&] { ASSERT_TRUE(QDir(folder).mkdir(".hidden")); },
         {"two", "zero"}},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_TRUE(fixtures::waitFor([&] {
            const QStringList rows = fixtures::rowsOf(*folders.model(), Qt::DisplayRole);
            return rows.mid(rows.indexOf(QStringLiteral("music")) + 1) == step.listed;
        })) << step.what;
        EXPECT_EQ(folders.currentIndex().data().toString(), QStringLiteral("two")) << step.what;
    }
    EXPECT_EQ(folders.path(), folder) << "highlighting is not opening";
}

// Opens of the folder itself, seen from outside the lists: each read of it
// opens it once. (The kernel merges an open into the one before it when
// nothing came between, so two lists reading at the same moment count once.)
class FolderOpens {
public:
    explicit FolderOpens(const QString& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(watch_, QFile::encodeName(folder).constData(),
                                    IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR),
                  0);
    }
    ~FolderOpens() { close(watch_); }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    int count() {
        alignas(inotify_event) std::array<char, 65536> buffer{};
        for (ssize_t got = 0; (got = read(watch_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                opens_ += event->len == 0 && (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int watch_;
    int opens_ = 0;
};

TEST_F(LiveLists, ABurstOfTenThousandFilesIsReadAFewTimes) {
    FolderOpens opens(folder);
    const QByteArray where = QFile::encodeName(folder);
    for (int i = 0; i < 10000; ++i) {
        const QByteArray name = where + "/burst " + QByteArray::number(i) + ".mp3";
        close(open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files).size() == 10003; }));
    // Let a last read that was due come and go.
    QTest::qWait(2 * toolkit::FolderWatch::quietMilliseconds);
    EXPECT_EQ(fileNames(files).size(), 10003);
    const int reads = opens.count();
    EXPECT_GE(reads, 1) << "it was read again";
    EXPECT_LE(reads, 30) << "each of the two lists read it about once a quiet time, not a file";
}

TEST_F(LiveLists, TheFolderListLeavesTheFolderShownWhenItIsRemovedAndTheFileListEmpties) {
    QSignalSpy left(&folders, &toolkit::DirListBox::leftUnreadable);
    QSignalSpy errors(&folders, &toolkit::DirListBox::error);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(fixtures::waitFor([&] { return folders.path() == tree.root(); }));
    EXPECT_TRUE(fixtures::waitFor([&] { return files.model()->rowCount() == 0; }));
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(errors.count(), 0);
}

TEST(LiveStart, AStartFolderRemovedBeforeTheListsComeIsLeftForItsParent) {
    fixtures::TempTree tree;
    const QString gone = tree.folder(QStringLiteral("parent/gone"));
    const auto back = qScopeGuard([previous = QDir::currentPath()] { QDir::setCurrent(previous); });
    ASSERT_TRUE(QDir::setCurrent(gone));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    toolkit::Form form(QStringLiteral("Start"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 2800, 4000}, 0);
    QSignalSpy left(&folders, &toolkit::DirListBox::leftUnreadable);
    EXPECT_EQ(folders.path(), gone) << "where the process is, at first";
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    EXPECT_EQ(folders.path(), tree.root() + QStringLiteral("/parent"));
    EXPECT_EQ(left.count(), 1);
}

} // namespace
