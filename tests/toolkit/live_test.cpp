// The lists follow the disk: names that come, go or are renamed in the folder
// shown appear and disappear by themselves, each looked at by the name the
// kernel tells rather than by reading the folder again, the entry chosen
// stays chosen, and a burst of changes is read a few times, not once a
// change.
#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/disk/folderwatch.h"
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
#include <sys/stat.h>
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

// The kernel's queue of changes for one watch.
int queuedEventsAtMost() {
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 16384;
}

// Ten thousand names are more than a look at each is worth; more files than
// the kernel queues changes for, made while the lists take none, overflow
// its queue, so that which names changed is lost. Either way the folder is
// read again as a whole, a few times at most.
TEST_F(LiveLists, ABurstOfFilesIsReadAFewTimes) {
    const int queue = queuedEventsAtMost();
    for (const int burst : {10000, queue + 2000}) {
        // The count of opens is itself told through a queue, which a burst
        // beyond it overflows too.
        const bool countable = burst < queue;
        FolderOpens opens(folder);
        const QByteArray where = QFile::encodeName(folder);
        const qsizetype before = fileNames(files).size();
        for (int i = 0; i < burst; ++i) {
            const QByteArray name = where + "/burst " + QByteArray::number(burst) + " " +
                                    QByteArray::number(i) + ".mp3";
            close(open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files).size() == before + burst; }))
            << burst;
        // Let a last read that was due come and go.
        QTest::qWait(2 * toolkit::FolderWatch::quietMilliseconds);
        EXPECT_EQ(fileNames(files).size(), before + burst);
        if (countable) {
            const int reads = opens.count();
            EXPECT_GE(reads, 1) << burst << ": it was read again";
            EXPECT_LE(reads, 30) << burst
                                 << ": each of the two lists read it about once a quiet time";
        }
    }
}

TEST_F(LiveLists, NamesThatComeAndGoAreLookedAtWithoutReadingTheFolderAgain) {
    files.setFocus();
    QTest::keyClick(&files, Qt::Key_Down);
    ASSERT_EQ(files.fileName(), QStringLiteral("a.mp3"));
    FolderOpens opens(folder);
    const auto changes = std::vector<std::pair<const char*, std::function<void()>>>{
        {"a file made", [&] { touch(folder + "/0 new.mp3"); }},
        {"a file removed", [&] { ASSERT_TRUE(QFile::remove(folder + "/c.mp3")); }},
        {"a file renamed",
         [&] { ASSERT_TRUE(QFile::rename(folder + "/b.mp3", folder + "/z last.mp3")); }},
        {"a file made and removed at once",
         [&] {
             touch(folder + "/download.part");
             ASSERT_TRUE(QFile::remove(folder + "/download.part"));
         }},
        {"a folder made", [&] { ASSERT_TRUE(QDir(folder).mkdir("three")); }},
    };
    const std::vector<QStringList> listed{
        {"0 new.mp3", "a.mp3", "b.mp3", "c.mp3"}, {"0 new.mp3", "a.mp3", "b.mp3"},
        {"0 new.mp3", "a.mp3", "z last.mp3"},     {"0 new.mp3", "a.mp3", "z last.mp3"},
        {"0 new.mp3", "a.mp3", "z last.mp3"},
    };
    for (std::size_t step = 0; step < changes.size(); ++step) {
        changes[step].second();
        EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files) == listed[step]; }))
            << changes[step].first;
        EXPECT_TRUE(fixtures::waitUntilRead(files));
        EXPECT_TRUE(fixtures::waitUntilRead(folders));
    }
    EXPECT_TRUE(fixtures::waitFor([&] { return subfolders(folders).contains("three"); }));
    EXPECT_EQ(opens.count(), 0) << "neither list read the folder again";
    EXPECT_EQ(files.fileName(), QStringLiteral("a.mp3"));
}

// Hundreds of names that changed in a long list: the list is made anew from
// the one shown and the names looked at, still without reading the folder,
// and the chosen file stays chosen.
TEST_F(LiveLists, ManyNamesChangedInALongListAreLookedAtWithoutReadingTheFolder) {
    const QByteArray where = QFile::encodeName(folder);
    const auto make = [&](const char* prefix, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray name = where + "/" + prefix + QByteArray::number(i) + ".mp3";
            close(open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    };
    make("long ", 10000);
    ASSERT_TRUE(fixtures::waitFor([&] { return fileNames(files).size() == 10003; }));
    // Both lists were told of the long list's names, too many to look at one
    // by one: each reads the folder again, and again a quiet time after a
    // reading that more of them came during. The opens counted come after.
    ASSERT_TRUE(fixtures::waitUntilCaughtUp(files));
    ASSERT_TRUE(fixtures::waitUntilCaughtUp(folders));
    files.setFocus();
    QTest::keyClick(&files, Qt::Key_Down);
    ASSERT_EQ(files.fileName(), QStringLiteral("a.mp3"));
    FolderOpens opens(folder);
    make("new ", 500);
    ASSERT_TRUE(QFile::remove(folder + "/b.mp3"));
    EXPECT_TRUE(fixtures::waitFor([&] { return fileNames(files).size() == 10502; }));
    const QStringList names = fileNames(files);
    QStringList sorted = names;
    toolkit::sortNaturally(sorted);
    EXPECT_EQ(names, sorted) << "in natural order";
    EXPECT_FALSE(names.contains(QStringLiteral("b.mp3")));
    EXPECT_TRUE(names.contains(QStringLiteral("new 499.mp3")));
    EXPECT_EQ(files.fileName(), QStringLiteral("a.mp3"));
    EXPECT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_TRUE(fixtures::waitUntilRead(folders));
    EXPECT_EQ(opens.count(), 0) << "neither list read the folder again";
}

// What a name is now decides which list shows it, whatever the kernel said
// happened to it.
TEST_F(LiveLists, EachListShowsANameThatChangedAsWhatItIsNow) {
    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList files;
        QStringList folders;
    };
    const QByteArray where = QFile::encodeName(folder);
    const std::vector<Step> steps{
        {"a link to a file",
         [&] { ASSERT_EQ(symlink("a.mp3", (where + "/link.mp3").constData()), 0); },
         {"a.mp3", "b.mp3", "c.mp3", "link.mp3"},
         {"one", "two"}},
        {"a link to a folder",
         [&] { ASSERT_EQ(symlink("one", (where + "/to one").constData()), 0); },
         {"a.mp3", "b.mp3", "c.mp3", "link.mp3"},
         {"one", "to one", "two"}},
        {"a link to nothing",
         [&] { ASSERT_EQ(symlink("nowhere", (where + "/broken").constData()), 0); },
         {"a.mp3", "b.mp3", "c.mp3", "link.mp3"},
         {"one", "to one", "two"}},
        {"a pipe",
         [&] { ASSERT_EQ(mkfifo((where + "/pipe").constData(), 0600), 0); },
         {"a.mp3", "b.mp3", "c.mp3", "link.mp3"},
         {"one", "to one", "two"}},
        {"a file that became a folder",
         [&] {
             ASSERT_TRUE(QFile::remove(folder + "/c.mp3"));
             ASSERT_TRUE(QDir(folder).mkdir("c.mp3"));
         },
         {"a.mp3", "b.mp3", "link.mp3"},
         {"c.mp3", "one", "to one", "two"}},
        {"a folder renamed hidden",
         [&] { ASSERT_TRUE(QDir(folder).rename("one", ".one")); },
         {"a.mp3", "b.mp3", "link.mp3"},
         {"c.mp3", "to one", "two"}},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_TRUE(fixtures::waitFor([&] {
            return fileNames(files) == step.files && subfolders(folders) == step.folders;
        })) << step.what
            << ": files " << fileNames(files).join(", ").toStdString() << "; folders "
            << subfolders(folders).join(", ").toStdString();
    }
}

// The folder's own mode says whether it can still be read, so its change
// reads the folder again; a file's mode or times, or a neighbouring folder's
// mode, change no list and read nothing.
TEST_F(LiveLists, TheFolderIsReadAgainWhenItsOwnModeChangesAndOnlyThen) {
    const QByteArray neighbour = QFile::encodeName(tree.folder(QStringLiteral("neighbour")));
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/a.mp3"));
    FolderOpens opens(folder);
    ASSERT_EQ(chmod(file.constData(), 0600), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, file.constData(), nullptr, 0), 0);
    ASSERT_EQ(chmod(neighbour.constData(), 0700), 0);
    // Let a read that was due come and go.
    QTest::qWait(2 * toolkit::FolderWatch::quietMilliseconds);
    EXPECT_EQ(opens.count(), 0) << "a file's or a neighbour's change read the folder";

    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_TRUE(fixtures::waitFor([&] { return opens.count() >= 1; }))
        << "the folder's own mode changed and nothing read it";
    EXPECT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_TRUE(fixtures::waitUntilRead(folders));
    EXPECT_EQ(fileNames(files), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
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
