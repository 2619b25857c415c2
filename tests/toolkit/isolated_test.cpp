#include "tests/support/fixtures.h"
#include "tests/support/isolation.h"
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
#include <sys/mount.h>

namespace {

using toolkit::Twips;

QJsonArray toJson(const QStringList& strings) {
    return QJsonArray::fromStringList(strings);
}

QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const auto& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

QString permissionDenied(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: Permission denied").arg(folder);
}

QString noSuchFolder(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: No such file or directory").arg(folder);
}

void openEntry(toolkit::DirListBox& folders, const QString& text) {
    const QModelIndexList found = folders.model()->match(
        folders.model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    folders.setFocus();
    folders.setCurrentIndex(found.first());
    QTest::keyClick(&folders, Qt::Key_Return);
}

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
    const bool shown = noteFailure(errors, files.setPath(folder));
    const bool lockedShown = noteFailure(errors, files.setPath(folder + QStringLiteral("/locked")));
    return {{"shown", shown},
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
    const QStringList entriesShown = fixtures::displayTexts(*folders.model());
    QSignalSpy changes(&folders, &toolkit::DirListBox::change);
    fixtures::showActive(form);

    openEntry(folders, QStringLiteral("locked"));
    const QString pathAfterOpening = folders.path();
    const QString highlightedAfterOpening = folders.currentIndex().data().toString();
    const bool lockedShown =
        noteFailure(errors, folders.setPath(folder + QStringLiteral("/locked")));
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

// folder: with start, elsewhere, usb-source/deep and the empty usb, on which
// the scenario mounts usb-source as a second drive. Returns why it could not.
QString mountSecondDrive(const QString& folder) {
    const QByteArray source = QFile::encodeName(folder + QStringLiteral("/usb-source"));
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/usb"));
    if (mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

QJsonObject driveListFollowingMounts(const QString& folder) {
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Drives"), 6000, 6000);
    toolkit::DriveListBox drives(form, Twips{120, 120, 3000, 315}, 0);
    const QStringList before = fixtures::displayTexts(*drives.model());
    const QString mountError = mountSecondDrive(folder);
    if (!mountError.isEmpty()) {
        return {{"mountError", mountError}};
    }
    QSignalSpy changes(&drives, &toolkit::DriveListBox::change);
    fixtures::showActive(form);
    drives.showPopup();
    const QStringList whenOpened = fixtures::displayTexts(*drives.model());
    drives.hidePopup();
    const QString startDrive = drives.drive();

    QTest::keyClick(&drives, Qt::Key_Down);
    const QString chosen = drives.drive();
    const int changesByUser = static_cast<int>(changes.count());
    drives.setDrive(startDrive);
    const QString setByCode = drives.drive();

    QDir::setCurrent(folder + QStringLiteral("/usb/deep"));
    toolkit::DriveListBox fresh(form, Twips{120, 600, 3000, 315}, 1);
    return {{"before", toJson(before)},
            {"whenOpened", toJson(whenOpened)},
            {"startDrive", startDrive},
            {"chosen", chosen},
            {"changesByUser", changesByUser},
            {"setByCode", setByCode},
            {"changes", static_cast<int>(changes.count())},
            {"freshDrive", fresh.drive()}};
}

QJsonObject lastFolderOnEachDrive(const QString& folder) {
    const QString mountError = mountSecondDrive(folder);
    if (!mountError.isEmpty()) {
        return {{"mountError", mountError}};
    }
    QDir::setCurrent(folder + QStringLiteral("/start"));
    toolkit::Form form(QStringLiteral("Drives"), 6000, 6000);
    toolkit::DriveListBox drives(form, Twips{120, 120, 3000, 315}, 0);
    toolkit::DirListBox folders(form, Twips{120, 600, 3000, 4000}, 1);
    const QString rootDrive = drives.drive();
    const QString usbDrive = drives.driveOf(folder + QStringLiteral("/usb"));
    QJsonObject seen{{"rootDrive", rootDrive}, {"usbDrive", usbDrive}};
    const auto visit = [&](const QString& place, const char* key) {
        seen.insert(QString::fromLatin1(key), folders.setPath(place) ? folders.path() : QString());
    };
    visit(usbDrive, "usbAtFirst");
    visit(rootDrive, "rootAfterStart");
    visit(folder + QStringLiteral("/usb/deep"), "usbDeep");
    seen.insert("usbChainTop", folders.model()->index(0, 0).data().toString());
    visit(folder + QStringLiteral("/elsewhere"), "elsewhere");
    visit(usbDrive, "usbAgain");
    visit(rootDrive, "rootAgain");
    return seen;
}

const isolation::ScenarioRegistration filesUnreadable(QStringLiteral("files-unreadable"),
                                                      filesInUnreadableFolder);
const isolation::ScenarioRegistration foldersUnreadable(QStringLiteral("folders-unreadable"),
                                                        foldersInUnreadableFolder);
const isolation::ScenarioRegistration followingMounts(QStringLiteral("drive-list-following-mounts"),
                                                      driveListFollowingMounts);
const isolation::ScenarioRegistration lastFolderOnEach(QStringLiteral("last-folder-on-each-drive"),
                                                       lastFolderOnEachDrive);

TEST(UnreadableFolder, FileListKeepsItsContentAndSaysWhy) {
    const fixtures::TempTree tree;
    const QString shown = tree.folder(QStringLiteral("shown"));
    tree.file(QStringLiteral("shown/b.ogg"));
    tree.file(QStringLiteral("shown/a.ogg"));
    const QString locked = tree.folder(QStringLiteral("shown/locked"));
    tree.file(QStringLiteral("shown/locked/secret.ogg"));
    const isolation::LockedFolder lock(locked);

    const QJsonObject seen =
        isolation::observeAsOtherUser(QStringLiteral("files-unreadable"), shown);
    EXPECT_TRUE(seen["shown"].toBool());
    EXPECT_FALSE(seen["lockedShown"].toBool());
    EXPECT_EQ(strings(seen["errors"]), QStringList{permissionDenied(locked)});
    EXPECT_EQ(seen["path"].toString(), shown);
    EXPECT_EQ(strings(seen["names"]), (QStringList{"a.ogg", "b.ogg"}));
}

TEST(UnreadableFolder, FolderListStaysWhereItWasAndSaysWhy) {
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
    EXPECT_EQ(entries.mid(entries.size() - 3), (QStringList{"shown", "locked", "Music"}));

    EXPECT_EQ(seen["pathAfterOpening"].toString(), shown);
    EXPECT_EQ(seen["highlightedAfterOpening"].toString(), QStringLiteral("shown"));
    EXPECT_FALSE(seen["lockedShown"].toBool());
    EXPECT_EQ(strings(seen["errors"]),
              (QStringList{permissionDenied(locked), permissionDenied(locked)}));
    EXPECT_EQ(seen["changes"].toInt(), 0);
    EXPECT_EQ(seen["path"].toString(), shown);
    EXPECT_EQ(strings(seen["entries"]), entries);
}

TEST(UnreadableFolder, FileListKeepsTheContentOfAFolderRemovedWhileShown) {
    const fixtures::TempTree tree;
    const QString folder = tree.folder(QStringLiteral("gone"));
    tree.file(QStringLiteral("gone/song.ogg"));
    toolkit::Form form(QStringLiteral("Files"), 6000, 6000);
    toolkit::FileListBox files(form, Twips{120, 120, 3000, 4000}, 0);
    ASSERT_TRUE(files.setPath(folder));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    const toolkit::Result<QString> shown = files.setPath(folder);
    EXPECT_FALSE(shown);
    EXPECT_EQ(shown.reason(), noSuchFolder(folder));
    EXPECT_EQ(files.path(), folder);
    EXPECT_EQ(fixtures::displayTexts(*files.model()), QStringList{"song.ogg"});
}

TEST(UnreadableFolder, FolderListStaysWhenTheFolderOpenedHasBeenRemoved) {
    const fixtures::TempTree tree;
    const QString parent = QFileInfo(tree.folder(QStringLiteral("parent/child"))).canonicalPath();
    toolkit::Form form(QStringLiteral("Folders"), 6000, 6000);
    toolkit::DirListBox folders(form, Twips{120, 120, 3000, 4000}, 0);
    ASSERT_TRUE(folders.setPath(parent));
    const QStringList entries = fixtures::displayTexts(*folders.model());
    QSignalSpy errors(&folders, &toolkit::DirListBox::error);
    QSignalSpy changes(&folders, &toolkit::DirListBox::change);
    fixtures::showActive(form);

    ASSERT_TRUE(QDir(parent + QStringLiteral("/child")).removeRecursively());
    openEntry(folders, QStringLiteral("child"));
    EXPECT_EQ(folders.path(), parent);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), noSuchFolder(parent + QStringLiteral("/child")));

    ASSERT_TRUE(QDir(parent).removeRecursively());
    const toolkit::Result<QString> shown = folders.setPath(parent);
    EXPECT_FALSE(shown);
    EXPECT_EQ(shown.reason(), noSuchFolder(parent));
    EXPECT_EQ(folders.path(), parent);
    EXPECT_EQ(fixtures::displayTexts(*folders.model()), entries);
    EXPECT_EQ(changes.count(), 0);
}

class SecondDrive : public testing::Test {
protected:
    SecondDrive() {
        for (const char* name : {"start", "elsewhere", "usb-source/deep", "usb"}) {
            tree.folder(QString::fromLatin1(name));
        }
    }

    void SetUp() override {
        if (const auto why = isolation::privateMountsUnavailable()) {
            GTEST_SKIP() << *why;
        }
    }

    // What the scenario saw with usb mounted as a second drive.
    QJsonObject observe(const QString& scenario) {
        QJsonObject seen = isolation::observeWithPrivateMounts(scenario, root);
        if (seen.contains("mountError")) {
            ADD_FAILURE() << "cannot mount: " << seen["mountError"].toString().toStdString();
        }
        return seen;
    }

    fixtures::TempTree tree;
    QString root = QFileInfo(tree.root()).canonicalFilePath();
    QString usb = root + QStringLiteral("/usb");
    QString usbDrive = QStringLiteral("usb [%1]").arg(usb);
};

TEST_F(SecondDrive, AppearsWhenTheDriveListOpensAndIsChosenByTheUser) {
    const QJsonObject seen = observe(QStringLiteral("drive-list-following-mounts"));
    EXPECT_FALSE(strings(seen["before"]).contains(usbDrive));
    const QStringList listed = strings(seen["whenOpened"]);
    EXPECT_TRUE(listed.contains(usbDrive)) << "the list is read again when it opens";
    const qsizetype start = listed.indexOf(seen["startDrive"].toString());
    ASSERT_GE(start, 0);
    ASSERT_LT(start + 1, listed.size());
    EXPECT_EQ(seen["chosen"].toString(), listed.at(start + 1)) << "Down chooses the next drive";
    EXPECT_EQ(seen["changesByUser"].toInt(), 1);
    EXPECT_EQ(seen["setByCode"].toString(), seen["startDrive"].toString());
    EXPECT_EQ(seen["changes"].toInt(), 1) << "setDrive() is not the user's choice";
    EXPECT_EQ(seen["freshDrive"].toString(), usbDrive)
        << "starts on the drive holding the current folder";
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
    EXPECT_EQ(seen["usbAgain"].toString(), usb + QStringLiteral("/deep"));
    EXPECT_EQ(seen["rootAgain"].toString(), root + QStringLiteral("/elsewhere"));
}

} // namespace
