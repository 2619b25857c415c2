/*
 * Checks the file, folder and drive lists with folders the user may not read, drives that come and
 * go, and a file system that never answers. A scenario function sets up the widgets, acts on them
 * and returns what it saw as JSON; a ScenarioRegistration gives it the name under which a test has
 * it run in a child process. The test then checks the values, so keys and scenario names must
 * match on both sides. A failed mount comes back under mountError, which Mounted::observe()
 * reports. The tests on removed folders work on the lists directly.
 */
#include "tests/support/fixtures.h"
#include "tests/support/isolation.h"
#include "tests/support/slow_fs.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/mount.h>
#include <vector>

namespace {

using toolkit::Twips;

QJsonArray toJson(const QStringList& strings) {
    return QJsonArray::fromStringList(strings);
}

// A key the scenario did not write reads as an empty list, since toArray() of an undefined value
// is empty; a misspelt key therefore looks like an empty result.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const auto& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// The whole message is compared, including the system's text for the error, so a change in the
// lists' wording has to be made here too.
QString permissionDenied(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: Permission denied").arg(folder);
}

QString noSuchFolder(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: No such file or directory").arg(folder);
}

// Opens an entry as a user does: make it current and press Enter. The text must be exactly one
// shown in the list. A failed ASSERT leaves only this function, so the calling scenario goes on
// with the list unchanged.
void openEntry(toolkit::DirListBox& folders, const QString& text) {
    const QModelIndexList found = folders.model()->match(
        folders.model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    folders.setFocus();
    folders.setCurrentIndex(found.first());
    QTest::keyClick(&folders, Qt::Key_Return);
}

// A folder can be refused at once, by setPath()'s result, or later, when it is read, by the error
// signal. Scenarios put both into one list, so the tests also notice a failure that is reported
// twice.
bool noteFailure(QStringList& errors, const toolkit::Result<QString>& result) {
    if (!result.ok()) {
        errors.append(result.reason());
    }
    return result.ok();
}

// Scenarios, run in a child process.

// folder: readable, with files a.ogg and b.ogg and the unreadable folder "locked".
QJsonObject filesInUnreadableFolder(const QString& folder) {
    toolkit::Form form(QStringLiteral("Files"), 6000, 6000);
    toolkit::FileListBox files(form, Twips{120, 120, 3000, 4000}, 0);
    QStringList errors;
    QObject::connect(&files, &toolkit::FileListBox::error,
                     [&](const QString& message) { errors.append(message); });
    const bool shown = noteFailure(errors, files.setPath(folder));
    fixtures::waitUntilRead(files);
    const QStringList namesShown = fixtures::displayTexts(*files.model());
    const bool lockedShown = noteFailure(errors, files.setPath(folder + QStringLiteral("/locked")));
    // The refusal comes only from the reading, so the errors and names are complete after this
    // wait.
    fixtures::waitUntilRead(files);
    return {{"shown", shown},
            {"namesShown", toJson(namesShown)},
            {"lockedShown", lockedShown},
            {"errors", toJson(errors)},
            {"path", files.path()},
            {"names", toJson(fixtures::displayTexts(*files.model()))}};
}

// folder: readable, with the subfolders "Music" and "locked", which is unreadable.
QJsonObject foldersInUnreadableFolder(const QString& folder) {
    toolkit::Form form(QStringLiteral("Folders"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    QStringList errors;
    QObject::connect(&folders, &toolkit::DirListBox::error,
                     [&](const QString& message) { errors.append(message); });
    const bool shown = noteFailure(errors, folders.setPath(folder));
    fixtures::waitUntilRead(folders);
    const QStringList entriesShown = fixtures::displayTexts(*folders.model());
    QSignalSpy changes(&folders, &toolkit::DirListBox::change);
    fixtures::showActive(form);

    // The locked folder is tried twice, once by key and once by setPath(). Each try goes there and
    // comes back, giving two changes and one error, so the test expects four changes and two
    // errors.
    openEntry(folders, QStringLiteral("locked"));
    fixtures::waitUntilRead(folders);
    const QString pathAfterOpening = folders.path();
    const QString highlightedAfterOpening = folders.currentIndex().data().toString();
    const bool lockedShown =
        noteFailure(errors, folders.setPath(folder + QStringLiteral("/locked")));
    fixtures::waitUntilRead(folders);
    return {{"shown", shown},
            {"entriesShown", toJson(entriesShown)},
            {"pathAfterOpening", pathAfterOpening},
            {"highlightedAfterOpening", highlightedAfterOpening},
            {"lockedShown", lockedShown},
            {"errors", toJson(errors)},
            {"changes", static_cast<int>(changes.count())},
            {"path", folders.path()},
            {"entries", toJson(fixtures::displayTexts(*folders.model()))}};
}

// A second drive, as a USB stick or a network share is: a file system of its
// own, here a FUSE mirror of usb-source mounted on usb. (A bind mount of a
// folder would not do: it is no drive.)
std::unique_ptr<slowfs::SlowFs> mountSecondDrive(const QString& folder, QString& error) {
    // Both a system where slowfs is unavailable and a mount that fails give a null pointer with
    // the reason in error, which the caller returns as mountError. The pointer owns the mount:
    // resetting it unmounts the drive.
    if (const auto unavailable = slowfs::unavailable()) {
        error = QString::fromStdString(*unavailable);
        return nullptr;
    }
    try {
        return std::make_unique<slowfs::SlowFs>(
            (folder + QStringLiteral("/usb-source")).toStdString(),
            (folder + QStringLiteral("/usb")).toStdString(),
            std::vector<std::string>{"--name", "usbstick"});
    } catch (const std::runtime_error& failure) {
        error = QString::fromLocal8Bit(failure.what());
        return nullptr;
    }
}

// folder: with start, elsewhere, usb-source/deep and the empty usb, on which
// the scenario mounts a second drive while the drive list shows.
QJsonObject driveListFollowingMounts(const QString& folder) {
    // A drive list starts on the drive that holds the current folder, so this has to come before
    // the list is built.
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Drives"), 6000, 6000);
    toolkit::DriveListBox drives(form, Twips{120, 120, 3000, 315}, 0);
    const QStringList before = fixtures::displayTexts(*drives.model());
    QString mountError;
    auto usb = mountSecondDrive(folder, mountError);
    if (!usb) {
        return {{"mountError", mountError}};
    }
    // Counts changes from here: the key below must add one and setDrive() none, so the total stays
    // at 1.
    QSignalSpy changes(&drives, &toolkit::DriveListBox::change);
    fixtures::showActive(form);
    const QString usbDrive = drives.driveOf(folder + QStringLiteral("/usb"));
    const bool appeared = fixtures::waitFor(
        [&] { return fixtures::displayTexts(*drives.model()).contains(usbDrive); });
    const QStringList whenMounted = fixtures::displayTexts(*drives.model());
    const QString startDrive = drives.drive();

    // Down moves to the entry after the start drive, whichever that is on the machine; the list as
    // mounted is returned so that the test can look it up.
    QTest::keyClick(&drives, Qt::Key_Down);
    const QString chosen = drives.drive();
    const int changesByUser = static_cast<int>(changes.count());
    drives.setDrive(startDrive);
    const QString setByCode = drives.drive();

    QDir::setCurrent(folder + QStringLiteral("/usb/deep"));
    toolkit::DriveListBox fresh(form, Twips{120, 600, 3000, 315}, 1);
    const QString freshDrive = fresh.drive();
    // A process whose current folder is on a file system keeps it busy, so it has to leave before
    // the drive is unmounted.
    QDir::setCurrent(folder);
    usb.reset();
    const bool gone = fixtures::waitFor(
        [&] { return !fixtures::displayTexts(*drives.model()).contains(usbDrive); });
    return {{"before", toJson(before)},
            {"appeared", appeared},
            {"whenMounted", toJson(whenMounted)},
            {"startDrive", startDrive},
            {"chosen", chosen},
            {"changesByUser", changesByUser},
            {"setByCode", setByCode},
            {"changes", static_cast<int>(changes.count())},
            {"freshDrive", freshDrive},
            {"goneWhenUnmounted", gone}};
}

QJsonObject lastFolderOnEachDrive(const QString& folder) {
    QString mountError;
    const auto usb = mountSecondDrive(folder, mountError);
    if (!usb) {
        return {{"mountError", mountError}};
    }
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Drives"), 6000, 6000);
    toolkit::DriveListBox drives(form, Twips{120, 120, 3000, 315}, 0);
    toolkit::DirListBox folders(form, Twips{120, 600, 3000, 4000}, 1);
    const QString rootDrive = drives.drive();
    const QString usbDrive = drives.driveOf(folder + QStringLiteral("/usb"));
    QJsonObject seen{{"rootDrive", rootDrive}, {"usbDrive", usbDrive}};
    // setPath() takes a drive's text as well as a path. What is noted is the folder the list ended
    // up in, or an empty string if the place was refused or not read in time.
    const auto visit = [&](const QString& place, const char* key) {
        const bool shown = folders.setPath(place).ok() && fixtures::waitUntilRead(folders);
        seen.insert(QString::fromLatin1(key), shown ? folders.path() : QString());
    };
    // The order matters: each drive is first opened by its name, then a folder on it is visited,
    // and the last two visits open the drives by name again. These must lead to usb/deep and
    // elsewhere, not to the folders of the first visits.
    visit(usbDrive, "usbAtFirst");
    visit(rootDrive, "rootAfterStart");
    visit(folder + QStringLiteral("/usb/deep"), "usbDeep");
    // Read while a folder on the second drive is shown; row 0 is the top of the chain of folders
    // leading to it.
    seen.insert("usbChainTop", folders.model()->index(0, 0).data().toString());
    visit(folder + QStringLiteral("/elsewhere"), "elsewhere");
    visit(usbDrive, "usbAgain");
    visit(rootDrive, "rootAgain");
    return seen;
}

// folder: with start and the empty folders m1, m2, m10, m100 and binds/0 to
// binds/499. FUSE drives go on the m folders, the folder start is bound onto
// every binds folder, as containers and sandboxes bind folders.
QJsonObject drivesInNaturalOrderWithoutBinds(const QString& folder) {
    std::vector<std::unique_ptr<slowfs::SlowFs>> drives;
    try {
        // Mounted neither in natural nor in alphabetical order, so a list that kept the order of
        // mounting would be noticed.
        for (const char* name : {"m100", "m2", "m10", "m1"}) {
            drives.push_back(std::make_unique<slowfs::SlowFs>(
                (folder + QStringLiteral("/start")).toStdString(),
                (folder + u'/' + QString::fromLatin1(name)).toStdString(),
                std::vector<std::string>{"--name", "stick"}));
        }
    } catch (const std::runtime_error& failure) {
        return {{"mountError", QString::fromLocal8Bit(failure.what())}};
    }
    const QByteArray start = QFile::encodeName(folder + QStringLiteral("/start"));
    // The bound folders are not unmounted here; they belong to the private mount namespace the
    // scenario runs in.
    for (int i = 0; i < 500; ++i) {
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/binds/%1").arg(i));
        if (mount(start.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0) {
            return {{"mountError", QString::fromLocal8Bit(std::strerror(errno))}};
        }
    }
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Drives"), 6000, 6000);
    toolkit::DriveListBox list(form, Twips{120, 120, 3000, 315}, 0);
    return {{"drives", toJson(fixtures::displayTexts(*list.model()))}};
}

// folder: start, and share, on which a file system whose statfs, lookups and
// listings never answer is mounted, as a network share that has gone away.
QJsonObject listsBesideAHungShare(const QString& folder) {
    QString mountError;
    std::unique_ptr<slowfs::SlowFs> share;
    try {
        share = std::make_unique<slowfs::SlowFs>(
            (folder + QStringLiteral("/start")).toStdString(),
            (folder + QStringLiteral("/share")).toStdString(),
            std::vector<std::string>{"--name", "hungshare", "--hang", "statfs", "--hang", "getattr",
                                     "--hang", "readdir", "--device", "//nas/share"});
    } catch (const std::runtime_error& failure) {
        return {{"mountError", QString::fromLocal8Bit(failure.what())}};
    }
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Lists"), 6000, 6000);
    toolkit::DriveListBox drives(form, Twips{120, 120, 3000, 315}, 0);
    toolkit::DirListBox folders(form, Twips{120, 600, 3000, 3000}, 1);
    toolkit::FileListBox files(form, Twips{3200, 600, 3000, 3000}, 2);
    // Neither list was given a path, so both read the current folder, start. A list that waited
    // for an answer from the share would not get past this point.
    const bool read = fixtures::waitUntilRead(folders) && fixtures::waitUntilRead(files);
    const QString shareDrive = drives.driveOf(folder + QStringLiteral("/share"));
    const QStringList listed = fixtures::displayTexts(*drives.model());
    // Opening the hung share holds only the list's own reading.
    const bool moved = folders.setPath(shareDrive).ok();
    // Time in which a share that did answer would have been read; still reading afterwards shows
    // that the request is waiting.
    QTest::qWait(200);
    const bool stillReading = folders.reading();
    const QString path = folders.path();
    // Ends the hang before the lists and the mount are torn down, but after the state of the
    // waiting list has been noted.
    share->command("release");
    return {{"read", read},
            {"drives", toJson(listed)},
            {"shareDrive", shareDrive},
            {"moved", moved},
            {"stillReading", stillReading},
            {"path", path},
            {"files", toJson(fixtures::displayTexts(*files.model()))}};
}

// The names below the current folder that the folder list shows.
QStringList subfoldersShown(const toolkit::DirListBox& folders) {
    // The model lists the chain of folders down to the current one, then its subfolders. With the
    // current folder in row 2, mid(3) leaves just the subfolders; with no current row, row() is -1
    // and the whole list is returned.
    return fixtures::displayTexts(*folders.model()).mid(folders.currentIndex().row() + 1);
}

// folder: with stick, which holds beneath.mp3 and the folder under. A file
// system is mounted on stick, with a file that plays (held open) and a
// folder of its own, and is then unmounted lazily (umount -l) while both
// lists show it: the path leads to the folder beneath again.
QJsonObject listsFollowingALazyUnmount(const QString& folder) {
    const QString stick = folder + QStringLiteral("/stick");
    const QByteArray stickPath = QFile::encodeName(stick);
    // Mounted over the folder, so beneath.mp3 and under are hidden until it is detached.
    if (mount("tmpfs", stickPath.constData(), "tmpfs", 0, "size=1m") != 0) {
        return {{"mountError", QString::fromLocal8Bit(std::strerror(errno))}};
    }
    QDir(stick).mkdir(QStringLiteral("deep"));
    const QString song = stick + QStringLiteral("/on the stick.mp3");
    // Kept open for the whole scenario: an open file makes a plain unmount fail as busy, while a
    // lazy one takes the path away at once and lets the file system live on until the file is
    // closed.
    QFile playing(song);
    playing.open(QIODevice::WriteOnly);
    toolkit::Form form(QStringLiteral("Lists"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    toolkit::FileListBox files(form, Twips{3200, 120, 3000, 4000}, 1);
    const bool shown = folders.setPath(stick).ok() && files.setPath(stick).ok() &&
                       fixtures::waitUntilRead(folders) && fixtures::waitUntilRead(files);
    const QStringList filesMounted = fixtures::displayTexts(*files.model());
    const QStringList foldersMounted = subfoldersShown(folders);
    const bool detached = umount2(stickPath.constData(), MNT_DETACH) == 0;
    // No setPath() follows the unmount, so the lists have to notice by themselves that the path
    // leads elsewhere; both must have changed for this to hold.
    const bool followed = fixtures::waitFor([&] {
        return fixtures::displayTexts(*files.model()) == QStringList{"beneath.mp3"} &&
               subfoldersShown(folders) == QStringList{"under"};
    });
    return {{"shown", shown},
            {"filesMounted", toJson(filesMounted)},
            {"foldersMounted", toJson(foldersMounted)},
            {"detached", detached},
            {"followed", followed},
            {"files", toJson(fixtures::displayTexts(*files.model()))},
            {"folders", toJson(subfoldersShown(folders))},
            {"filePath", files.path()},
            {"folderPath", folders.path()}};
}

// These objects are built before main() runs, so the scenarios are known by name before any test
// or child asks for one. The tests pass the same strings; an unmatched one finds no scenario.
const isolation::ScenarioRegistration filesUnreadable(QStringLiteral("files-unreadable"),
                                                      filesInUnreadableFolder);
const isolation::ScenarioRegistration foldersUnreadable(QStringLiteral("folders-unreadable"),
                                                        foldersInUnreadableFolder);
const isolation::ScenarioRegistration followingMounts(QStringLiteral("drive-list-following-mounts"),
                                                      driveListFollowingMounts);
const isolation::ScenarioRegistration lastFolderOnEach(QStringLiteral("last-folder-on-each-drive"),
                                                       lastFolderOnEachDrive);
const isolation::ScenarioRegistration naturalOrder(QStringLiteral("drives-natural-without-binds"),
                                                   drivesInNaturalOrderWithoutBinds);
const isolation::ScenarioRegistration hungShare(QStringLiteral("lists-beside-a-hung-share"),
                                                listsBesideAHungShare);
const isolation::ScenarioRegistration lazyUnmount(QStringLiteral("lists-following-a-lazy-unmount"),
                                                  listsFollowingALazyUnmount);

TEST(UnreadableFolder, FileListSaysWhyAndShowsNothingOfIt) {
    const fixtures::TempTree tree;
    const QString shown = tree.folder(QStringLiteral("shown"));
    tree.file(QStringLiteral("shown/b.ogg"));
    tree.file(QStringLiteral("shown/a.ogg"));
    const QString locked = tree.folder(QStringLiteral("shown/locked"));
    tree.file(QStringLiteral("shown/locked/secret.ogg"));
    // Locked only after the file inside was made, and declared after the tree so that the lock is
    // gone before the tree is.
    const isolation::LockedFolder lock(locked);

    // Permissions do not hold back a superuser, so the scenario has to run as a user whom the lock
    // really stops.
    const QJsonObject seen =
        isolation::observeAsOtherUser(QStringLiteral("files-unreadable"), shown);
    EXPECT_TRUE(seen["shown"].toBool());
    EXPECT_EQ(strings(seen["namesShown"]), (QStringList{"a.ogg", "b.ogg"}));
    EXPECT_TRUE(seen["lockedShown"].toBool()) << "the folder is shown at once, read after";
    EXPECT_EQ(strings(seen["errors"]), QStringList{permissionDenied(locked)});
    // Unlike the folder list, the file list stays on the unreadable folder and shows it empty.
    EXPECT_EQ(seen["path"].toString(), locked);
    EXPECT_EQ(strings(seen["names"]), QStringList());
}

TEST(UnreadableFolder, FolderListGoesBackAndSaysWhy) {
    const fixtures::TempTree tree;
    const QString shown = tree.folder(QStringLiteral("shown"));
    tree.folder(QStringLiteral("shown/Music"));
    const QString locked = tree.folder(QStringLiteral("shown/locked"));
    tree.folder(QStringLiteral("shown/locked/inside"));
    const isolation::LockedFolder lock(locked);

    const QJsonObject seen =
        isolation::observeAsOtherUser(QStringLiteral("folders-unreadable"), shown);
    ASSERT_TRUE(seen["shown"].toBool());
    const QStringList entries = strings(seen["entriesShown"]);
    // Only the end of the list is compared, as the folders above depend on where the temporary
    // tree lies. Subfolders sort without regard to case: by character codes Music would come
    // before locked.
    EXPECT_EQ(entries.mid(entries.size() - 3), (QStringList{"shown", "locked", "Music"}));

    EXPECT_EQ(seen["pathAfterOpening"].toString(), shown);
    EXPECT_EQ(seen["highlightedAfterOpening"].toString(), QStringLiteral("shown"));
    EXPECT_TRUE(seen["lockedShown"].toBool());
    EXPECT_EQ(strings(seen["errors"]),
              (QStringList{permissionDenied(locked), permissionDenied(locked)}));
    EXPECT_EQ(seen["changes"].toInt(), 4) << "to the locked folder and back, twice";
    EXPECT_EQ(seen["path"].toString(), shown);
    EXPECT_EQ(strings(seen["entries"]), entries);
}

TEST(UnreadableFolder, FileListEmptiesWhenTheFolderItShowsIsRemoved) {
    const fixtures::TempTree tree;
    const QString folder = tree.folder(QStringLiteral("gone"));
    tree.file(QStringLiteral("gone/song.ogg"));
    toolkit::Form form(QStringLiteral("Files"), 6000, 6000);
    toolkit::FileListBox files(form, Twips{120, 120, 3000, 4000}, 0);
    ASSERT_TRUE(files.setPath(folder));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    ASSERT_EQ(fixtures::displayTexts(*files.model()), QStringList{"song.ogg"});
    // Watches only after the first reading; the removal must not add an error, while the setPath()
    // further down must.
    QSignalSpy errors(&files, &toolkit::FileListBox::error);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(fixtures::waitFor([&] { return files.model()->rowCount() == 0; }));
    EXPECT_EQ(files.path(), folder);
    EXPECT_EQ(errors.count(), 0) << "nobody asked for it";

    // Asking for the missing folder explicitly still succeeds at once; the error follows when the
    // reading fails.
    ASSERT_TRUE(files.setPath(folder));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), noSuchFolder(folder));
}

TEST(UnreadableFolder, FolderListGoesBackWhenTheFolderOpenedHasBeenRemoved) {
    const fixtures::TempTree tree;
    // canonicalPath() gives the folder that holds child, with links resolved, so that it can be
    // compared with the path the list reports.
    const QString parent = QFileInfo(tree.folder(QStringLiteral("parent/child"))).canonicalPath();
    toolkit::Form form(QStringLiteral("Folders"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    ASSERT_TRUE(folders.setPath(parent));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    const QStringList entries = fixtures::displayTexts(*folders.model());
    QSignalSpy errors(&folders, &toolkit::DirListBox::error);
    fixtures::showActive(form);

    // No events run between the removal and the search for child, so the list still shows it and
    // opening it finds it missing.
    ASSERT_TRUE(QDir(parent + QStringLiteral("/child")).removeRecursively());
    openEntry(folders, QStringLiteral("child"));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    EXPECT_EQ(folders.path(), parent);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), noSuchFolder(parent + QStringLiteral("/child")));
    // child was the only subfolder and so the last entry; the rest of the chain must be unchanged.
    EXPECT_EQ(fixtures::displayTexts(*folders.model()), entries.mid(0, entries.size() - 1))
        << "and the removed child is no longer listed";
}

TEST(UnreadableFolder, FolderListLeavesAFolderRemovedWhileShownForItsParent) {
    const fixtures::TempTree tree;
    // canonicalPath() of parent/child/deep is the path of parent/child, so here parent holds the
    // folder child and grandParent the folder parent.
    const QString parent =
        QFileInfo(tree.folder(QStringLiteral("parent/child/deep"))).canonicalPath();
    const QString grandParent = QFileInfo(parent).path();
    toolkit::Form form(QStringLiteral("Folders"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    ASSERT_TRUE(folders.setPath(parent + QStringLiteral("/deep")));
    ASSERT_TRUE(fixtures::waitUntilRead(folders));
    QSignalSpy errors(&folders, &toolkit::DirListBox::error);
    QSignalSpy left(&folders, &toolkit::DirListBox::leftUnreadable);

    // Takes away child and, with it, the shown folder deep, so the list has to climb two levels to
    // find a folder that exists.
    ASSERT_TRUE(QDir(parent).removeRecursively());
    EXPECT_TRUE(fixtures::waitFor([&] { return folders.path() == grandParent; }))
        << folders.path().toStdString();
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(errors.count(), 0) << "nobody asked for it";
}

class Mounted : public testing::Test {
protected:
    void SetUp() override {
        if (const auto why = isolation::privateMountsUnavailable()) {
            GTEST_SKIP() << *why;
        }
        if (const auto why = slowfs::unavailable()) {
            GTEST_SKIP() << *why;
        }
    }

    // What the scenario saw in a mount namespace of its own, where it may mount.
    QJsonObject observe(const QString& scenario) {
        QJsonObject seen = isolation::observeWithPrivateMounts(scenario, root);
        // A failed mount is reported without ending the test. The object then holds nothing but
        // mountError, so the keys the test looks at read as empty, false or 0.
        if (seen.contains("mountError")) {
            ADD_FAILURE() << "cannot mount: " << seen["mountError"].toString().toStdString();
        }
        return seen;
    }

    fixtures::TempTree tree;
    // Initialised after tree, on which it depends. Links are resolved because mounts are listed by
    // their real path and the tests compare drive texts built from root.
    QString root = QFileInfo(tree.root()).canonicalFilePath();
};

class SecondDrive : public Mounted {
protected:
    SecondDrive() {
        for (const char* name : {"start", "elsewhere", "usb-source/deep", "usb"}) {
            tree.folder(QString::fromLatin1(name));
        }
    }

    QString usb = root + QStringLiteral("/usb");
    // A drive's text is the last folder of its mount point followed by the whole path in brackets,
    // as in usb [/tmp/x/usb]. It is built from usb, so it has to be declared after it.
    QString usbDrive = QStringLiteral("usb [%1]").arg(usb);
};

TEST_F(SecondDrive, AppearsAsItIsMountedAndIsChosenByTheUser) {
    const QJsonObject seen = observe(QStringLiteral("drive-list-following-mounts"));
    EXPECT_FALSE(strings(seen["before"]).contains(usbDrive));
    EXPECT_TRUE(seen["appeared"].toBool()) << "the list follows the mount table";
    const QStringList listed = strings(seen["whenMounted"]);
    EXPECT_TRUE(listed.contains(usbDrive));
    // The machine's own drives are listed too, so the expected choice is looked up as the entry
    // after the start drive. The two ASSERTs keep at(start + 1) inside the list.
    const qsizetype start = listed.indexOf(seen["startDrive"].toString());
    ASSERT_GE(start, 0);
    ASSERT_LT(start + 1, listed.size());
    EXPECT_EQ(seen["chosen"].toString(), listed.at(start + 1)) << "Down chooses the next drive";
    EXPECT_EQ(seen["changesByUser"].toInt(), 1);
    EXPECT_EQ(seen["setByCode"].toString(), seen["startDrive"].toString());
    EXPECT_EQ(seen["changes"].toInt(), 1) << "setDrive() is not the user's choice";
    EXPECT_EQ(seen["freshDrive"].toString(), usbDrive)
        << "starts on the drive holding the current folder";
    EXPECT_TRUE(seen["goneWhenUnmounted"].toBool());
}

TEST_F(SecondDrive, EachDriveReturnsToItsLastFolder) {
    const QJsonObject seen = observe(QStringLiteral("last-folder-on-each-drive"));
    EXPECT_EQ(seen["usbDrive"].toString(), usbDrive);
    EXPECT_NE(seen["rootDrive"].toString(), usbDrive);
    EXPECT_EQ(seen["usbAtFirst"].toString(), usb) << "a drive not visited opens at its mount point";
    EXPECT_EQ(seen["rootAfterStart"].toString(), root + QStringLiteral("/start"))
        << "the drive holding the current folder opens there";
    EXPECT_EQ(seen["usbDeep"].toString(), usb + QStringLiteral("/deep"));
    EXPECT_EQ(seen["usbChainTop"].toString(), usb) << "the chain starts at the drive's root";
    EXPECT_EQ(seen["elsewhere"].toString(), root + QStringLiteral("/elsewhere"));
    // Each drive has its own last folder: elsewhere was visited after usb/deep but belongs to the
    // other drive.
    EXPECT_EQ(seen["usbAgain"].toString(), usb + QStringLiteral("/deep"));
    EXPECT_EQ(seen["rootAgain"].toString(), root + QStringLiteral("/elsewhere"));
}

TEST_F(Mounted, DrivesSortNaturallyAndBoundFoldersAreNoDrives) {
    for (const char* name : {"start", "m1", "m2", "m10", "m100"}) {
        tree.folder(QString::fromLatin1(name));
    }
    for (int i = 0; i < 500; ++i) {
        tree.folder(QStringLiteral("binds/%1").arg(i));
    }
    const QJsonObject seen = observe(QStringLiteral("drives-natural-without-binds"));
    QStringList ours;
    // The machine's own drives are left out by their path. The bound folders lie under root too,
    // so a single one in the list would make the comparison fail. Plain text order would give m1,
    // m10, m100, m2.
    for (const QString& drive : strings(seen["drives"])) {
        if (drive.contains(root)) {
            ours.append(drive);
        }
    }
    EXPECT_EQ(ours, (QStringList{"m1 [" + root + "/m1]", "m2 [" + root + "/m2]",
                                 "m10 [" + root + "/m10]", "m100 [" + root + "/m100]"}));
}

TEST_F(Mounted, ListsShowWhatTheFolderHoldsOnceItsFileSystemIsUnmountedLazily) {
    // Made before the scenario mounts over stick, so these are what the path leads to once the
    // mount is gone.
    tree.folder(QStringLiteral("stick/under"));
    tree.file(QStringLiteral("stick/beneath.mp3"));
    const QJsonObject seen = observe(QStringLiteral("lists-following-a-lazy-unmount"));
    ASSERT_TRUE(seen["shown"].toBool());
    EXPECT_EQ(strings(seen["filesMounted"]), QStringList{"on the stick.mp3"});
    EXPECT_EQ(strings(seen["foldersMounted"]), QStringList{"deep"});
    ASSERT_TRUE(seen["detached"].toBool());
    EXPECT_TRUE(seen["followed"].toBool())
        << "files: " << strings(seen["files"]).join(", ").toStdString()
        << "; folders: " << strings(seen["folders"]).join(", ").toStdString();
    EXPECT_EQ(seen["filePath"].toString(), root + QStringLiteral("/stick"));
    EXPECT_EQ(seen["folderPath"].toString(), root + QStringLiteral("/stick"));
}

TEST_F(Mounted, AShareThatNeverAnswersHoldsUpNeitherStartNorAFolderChange) {
    tree.folder(QStringLiteral("start/sub"));
    tree.file(QStringLiteral("start/song.mp3"));
    tree.folder(QStringLiteral("share"));
    const QJsonObject seen = observe(QStringLiteral("lists-beside-a-hung-share"));
    EXPECT_TRUE(seen["read"].toBool()) << "the start folder was read";
    // These names are taken after the folder list has moved to the share, so they also show that
    // the file list stayed on start.
    EXPECT_EQ(strings(seen["files"]), QStringList{"song.mp3"});
    const QString shareDrive = QStringLiteral("share [%1/share]").arg(root);
    EXPECT_EQ(seen["shareDrive"].toString(), shareDrive);
    EXPECT_TRUE(strings(seen["drives"]).contains(shareDrive));
    EXPECT_TRUE(seen["moved"].toBool());
    EXPECT_EQ(seen["path"].toString(), root + QStringLiteral("/share"))
        << "the share is the current folder at once";
    EXPECT_TRUE(seen["stillReading"].toBool()) << "its reading waits, the list does not";
}

} // namespace
