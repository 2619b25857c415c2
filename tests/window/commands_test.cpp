// What the main window asks the media service to open, seen through a
// recording stand-in of the service: the folder the lists agree on when the
// start folder cannot be read, and names whose bytes a text conversion could
// change.
#include "filenames/filenames.h"
#include "tests/playback/recording_service.h"
#include "tests/support/fixtures.h"
#include "tests/support/isolation.h"
#include "window/form1.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/turns.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename T> T& control(QWidget& form, const char* name) {
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *found;
}

void pressPlay(window::Form1& form) {
    control<toolkit::CommandButton>(form, "cmdplay").QAbstractButton::click();
    // The press is a turn of the window's, after whatever came before it.
    (void)QTest::qWaitFor([] { return toolkit::turnsKept() == 0; }, 20000);
}

// The open command Play sends, as the service gets its bytes.
std::string openSentByPlay(window::Form1& form) {
    recording::reset();
    pressPlay(form);
    const std::vector<std::string> sent = recording::commands();
    return sent.size() == 3 ? sent[1] : "(not close, open, play)";
}

std::string openCommandFor(const QByteArray& file) {
    return "open " + file.toStdString() + " alias mp3muzika";
}

// Runs in the process's current folder, then goes back to the folder it was
// in, also when that folder is longer than a path may be.
class InFolderNow {
public:
    InFolderNow() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~InFolderNow() {
        if (previous_ >= 0) {
            [[maybe_unused]] const int back = fchdir(previous_);
            close(previous_);
        }
    }
    InFolderNow(const InFolderNow&) = delete;
    InFolderNow& operator=(const InFolderNow&) = delete;

private:
    int previous_;
};

// What the window shows and sends once it has started in the current folder.
QJsonObject windowAtStart() {
    window::Form1 form;
    form.show();
    auto& folders = control<toolkit::DirListBox>(form, "Dir1");
    auto& files = control<toolkit::FileListBox>(form, "File1");
    fixtures::waitFor([&] { return !folders.reading() && files.path() == folders.path(); });
    fixtures::waitUntilRead(files);
    return {
        {"folders", folders.path()},
        {"files", files.path()},
        {"drive", control<toolkit::DriveListBox>(form, "Drive1").drive()},
        {"driveOfFolder", control<toolkit::DriveListBox>(form, "Drive1").driveOf(folders.path())},
        {"names", QJsonArray::fromStringList(fixtures::displayTexts(*files.model()))},
        {"open", QString::fromStdString(openSentByPlay(form))}};
}

// folder: holds song.mp3 and xonly, which its user may enter but not read.
QJsonObject startInExecuteOnlyFolder(const QString& folder) {
    const InFolderNow back;
    if (chdir(QFile::encodeName(folder + QStringLiteral("/xonly")).constData()) != 0) {
        return {{"error", QString::fromLocal8Bit(std::strerror(errno))}};
    }
    return windowAtStart();
}

const isolation::ScenarioRegistration executeOnly(QStringLiteral("start-execute-only"),
                                                  startInExecuteOnlyFolder);

class StartFolder : public testing::Test {
protected:
    void expectTheListsAgreeOn(const QJsonObject& seen, const QString& folder) {
        ASSERT_FALSE(seen.contains("error")) << seen["error"].toString().toStdString();
        EXPECT_EQ(seen["folders"].toString(), folder) << "the nearest folder that can be read";
        EXPECT_EQ(seen["files"].toString(), folder);
        EXPECT_EQ(seen["drive"].toString(), seen["driveOfFolder"].toString());
        EXPECT_EQ(seen["names"].toArray(), QJsonArray{"song.mp3"});
        EXPECT_EQ(seen["open"].toString().toStdString(),
                  openCommandFor(QFile::encodeName(folder + u'/')))
            << "Play joins that folder";
    }

    fixtures::TempTree tree;
    QString root = QFileInfo(tree.root()).canonicalFilePath();
    QString parent = tree.folder(QStringLiteral("parent"));
    QString song = tree.file(QStringLiteral("parent/song.mp3"));
};

TEST_F(StartFolder, RemovedBeforeStartTheListsShowItsParent) {
    const QString gone = tree.folder(QStringLiteral("parent/gone"));
    const InFolderNow back;
    ASSERT_EQ(chdir(QFile::encodeName(gone).constData()), 0);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    expectTheListsAgreeOn(windowAtStart(), root + QStringLiteral("/parent"));
}

TEST_F(StartFolder, ExecuteOnlyForTheUserTheListsShowItsParent) {
    const QString xonly = tree.folder(QStringLiteral("parent/xonly"));
    tree.file(QStringLiteral("parent/xonly/hidden.mp3"));
    ASSERT_TRUE(QFile::setPermissions(xonly, QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                 QFileDevice::ExeOther));
    const QJsonObject seen =
        isolation::observeAsOtherUser(QStringLiteral("start-execute-only"), parent);
    QFile::setPermissions(xonly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    expectTheListsAgreeOn(seen, root + QStringLiteral("/parent"));
}

// Deeper than a path may be long (4,096 bytes): every folder on the way is
// entered by its name alone.
TEST_F(StartFolder, LongerThanAPathMayBeTheListsShowTheDeepestFolderAPathReaches) {
    const InFolderNow back;
    ASSERT_EQ(chdir(QFile::encodeName(parent).constData()), 0);
    const std::string name(200, 'd');
    QString deepest = root + QStringLiteral("/parent");
    QString reachable = deepest;
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(chdir(name.c_str()), 0) << std::strerror(errno);
        deepest += u'/' + QString::fromStdString(name);
        if (QFile::encodeName(deepest).size() < 4096) {
            reachable = deepest;
        }
    }
    ASSERT_GT(QFile::encodeName(deepest).size(), 4096);
    QFile::copy(song, reachable + QStringLiteral("/song.mp3"));
    expectTheListsAgreeOn(windowAtStart(), reachable);

    const InFolderNow again;
    ASSERT_EQ(chdir(QFile::encodeName(parent).constData()), 0);
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(chdir(name.c_str()), 0);
    }
    // Removed by hand: a path to the deepest folders would be too long.
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(chdir(".."), 0);
        unlink((name + "/song.mp3").c_str());
        ASSERT_EQ(rmdir(name.c_str()), 0) << std::strerror(errno);
    }
}

// What is done to the folder itself, seen from outside the window: opens, and
// reads of its names (a read of a folder is an access to it).
class FolderUse {
public:
    explicit FolderUse(const QString& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(watch_, QFile::encodeName(folder).constData(),
                                    IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_ONLYDIR),
                  0);
    }
    ~FolderUse() { close(watch_); }
    FolderUse(const FolderUse&) = delete;
    FolderUse& operator=(const FolderUse&) = delete;

    int opens() {
        take();
        return opens_;
    }
    int reads() {
        take();
        return reads_;
    }

private:
    void take() {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (ssize_t got = 0; (got = read(watch_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len == 0) {
                    opens_ += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                    reads_ += (event->mask & IN_ACCESS) != 0 ? 1 : 0;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int watch_;
    int opens_ = 0;
    int reads_ = 0;
};

// After a failed Play the window learns whether the folder shown can still be
// opened, and nothing more: one open of it, no read of its names, however
// many it holds. folder: holds music/ with its tracks.
QJsonObject failedPlayInABigFolder(const QString& folder) {
    const QString music = folder + QStringLiteral("/music");
    const InFolderNow back;
    if (chdir(QFile::encodeName(music).constData()) != 0) {
        return {{"error", QString::fromLocal8Bit(std::strerror(errno))}};
    }
    window::Form1 form;
    form.show();
    auto& folders = control<toolkit::DirListBox>(form, "Dir1");
    auto& files = control<toolkit::FileListBox>(form, "File1");
    if (!fixtures::waitUntilRead(folders) || !fixtures::waitUntilRead(files)) {
        return {{"error", QStringLiteral("the lists did not read the folder")}};
    }
    constexpr MCIERROR refused = 275;
    recording::reset({{{"play", refused}}, {{refused, "The file cannot be found."}}});
    // Answers the error box as a user would.
    QTimer answer;
    answer.callOnTimeout([] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
    });
    answer.start(10);

    FolderUse use(music);
    pressPlay(form);
    if (!fixtures::waitFor([&] { return use.opens() >= 1 && !folders.reading(); })) {
        return {{"error", QStringLiteral("the folder was never opened")}};
    }
    QTest::qWait(300);
    return {{"opens", use.opens()},
            {"reads", use.reads()},
            {"shown", folders.path()},
            {"music", music}};
}

const isolation::ScenarioRegistration failedPlay(QStringLiteral("failed-play-in-a-big-folder"),
                                                 failedPlayInABigFolder);

// The lists read their folder again whenever a drive comes or goes, as they
// should; the other tests mount and unmount file systems meanwhile. So the
// window plays where no other mount reaches it: in a mount namespace of its
// own.
TEST(FailedPlay, TestsTheFolderWithOneOpenAndReadsNothing) {
    if (const auto unavailable = isolation::privateMountsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    fixtures::TempTree tree;
    tree.folder(QStringLiteral("music"));
    for (int track = 0; track < 2000; ++track) {
        tree.file(QStringLiteral("music/track %1.mp3").arg(track));
    }
    const QJsonObject seen = isolation::observeWithPrivateMounts(
        QStringLiteral("failed-play-in-a-big-folder"), QFileInfo(tree.root()).canonicalFilePath());
    ASSERT_FALSE(seen.contains("error")) << seen["error"].toString().toStdString();
    EXPECT_EQ(seen["opens"].toInt(), 1);
    EXPECT_EQ(seen["reads"].toInt(), 0);
    EXPECT_EQ(seen["shown"].toString(), seen["music"].toString());
}

// Names with an invisible byte-order mark, at the start, in the middle, next
// to a byte that is not UTF-8, and in a folder's name, each beside the decoy
// that a conversion dropping the mark would open instead.
class ExactNames : public testing::Test {
protected:
    ExactNames() {
        for (const QByteArray& name : fileNames) {
            make(music + name, false);
        }
        make(music + markedFolder, true);
        make(music + markedFolder + "/x.mp3", false);
        make(music + "album", true);
        make(music + "album/x.mp3", false);
    }

    void make(const QByteArray& path, bool folder) {
        const int made = folder ? mkdir(path.constData(), 0755)
                                : open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0) << path.toHex().toStdString() << ": " << std::strerror(errno);
        if (!folder) {
            close(made);
        }
    }

    // Chooses the row whose exact name has these bytes, as a click does.
    static bool choose(toolkit::FileListBox& files, const QByteArray& name) {
        const QAbstractItemModel& model = *files.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex entry = model.index(row, 0);
            if (filenames::encodeFileName(
                    entry.data(toolkit::FileNameModel::FileNameRole).toString()) == name) {
                files.setCurrentIndex(entry);
                return true;
            }
        }
        return false;
    }

    const QByteArray mark = "\xEF\xBB\xBF";
    const QList<QByteArray> fileNames = {
        "song.mp3",
        mark + "song.mp3",
        "so" + mark + "ng.mp3",
        "a\xFF" + mark + "b.mp3",
        QByteArray("a\xFF") + "b.mp3",
        "ab.mp3",
        mark + mark + "song.mp3",
    };
    const QByteArray markedFolder = mark + "album";
    fixtures::TempTree tree;
    QByteArray music = QFile::encodeName(tree.folder(QStringLiteral("music"))) + '/';
};

TEST_F(ExactNames, PlaySendsEveryByteOfTheNameChosen) {
    const InFolderNow back;
    ASSERT_EQ(chdir(music.constData()), 0);
    window::Form1 form;
    form.show();
    auto& files = control<toolkit::FileListBox>(form, "File1");
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    const QStringList shown = fixtures::displayTexts(*files.model());
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), fileNames.size())
        << "each name looks unlike the others";
    EXPECT_TRUE(shown.contains(QStringLiteral("?song.mp3"))) << "the mark is made visible";

    for (const QByteArray& name : fileNames) {
        ASSERT_TRUE(choose(files, name)) << name.toHex().toStdString() << " is not listed";
        EXPECT_EQ(openSentByPlay(form), openCommandFor(music + name)) << name.toHex().toStdString();
    }
}

TEST_F(ExactNames, PlaySendsEveryByteOfTheFolderOpened) {
    const InFolderNow back;
    ASSERT_EQ(chdir(music.constData()), 0);
    window::Form1 form;
    form.show();
    auto& folders = control<toolkit::DirListBox>(form, "Dir1");
    auto& files = control<toolkit::FileListBox>(form, "File1");
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    for (const QByteArray& folder : {markedFolder, QByteArray("album")}) {
        const QModelIndexList found = folders.model()->match(
            folders.model()->index(0, 0), toolkit::DirListBox::FolderPathRole,
            filenames::decodeFileName(music + folder), 1,
            Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_EQ(found.size(), 1) << folder.toHex().toStdString() << " is not listed";
        folders.setFocus();
        folders.setCurrentIndex(found.first());
        QTest::keyClick(&folders, Qt::Key_Return);
        ASSERT_TRUE(fixtures::waitFor(
            [&] { return !folders.reading() && files.path() == folders.path(); }));
        ASSERT_TRUE(fixtures::waitUntilRead(files));
        EXPECT_EQ(filenames::encodeFileName(files.path()), music + folder);
        ASSERT_TRUE(choose(files, "x.mp3"));
        EXPECT_EQ(openSentByPlay(form), openCommandFor(music + folder + "/x.mp3"));
        ASSERT_TRUE(folders.setPath(filenames::decodeFileName(music)));
        ASSERT_TRUE(fixtures::waitUntilRead(folders));
    }
}

} // namespace
