// The disk changing under the main window: the chosen file or the folder shown
// removed, renamed, locked or unmounted between looking and pressing Play. The
// window says why in its message box and keeps to folders it can read, and
// the next file chosen plays. Scenarios that need another user or a mount run
// in a child process (see tests/window/isolation.h).
#include "tests/robustness/form_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/isolation.h"
#include "tests/support/slow_fs.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using audiotest::Format;
using formtest::serviceText;

// Each file's pitch tells which one sounded. The tones lie 200 Hz apart and the tolerance is 5 Hz,
// so a result between 495 and 505 can come from the chosen file but not from the other one at 700.
constexpr double chosenHz = 500.0;
constexpr double otherHz = 700.0;
constexpr double toleranceHz = 5.0;

void writeTone(const QString& path, double hertz) {
    audiotest::writeTone(path.toStdString(), Format::mp3, hertz, 1.5);
}

// Needs a path that exists, since canonicalFilePath() gives an empty string otherwise. Symbolic
// links in the temporary folder's path are resolved here, because the tests compare folders as
// plain text.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

QString permissionDenied(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: Permission denied").arg(folder);
}

// A missing key or a value that is no array reads as an empty list, because toArray() then gives
// an empty array.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const auto& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// What a scenario saw of the window after the disk changed under it.
QJsonObject windowState(formtest::Player& player) {
    // The scenarios run in a child process, so the state travels as JSON and the tests read it
    // back by these same keys.
    return {{"folder", player.folders().path()},
            {"fileFolder", player.files().path()},
            {"files", QJsonArray::fromStringList(player.fileNames())},
            {"drive", player.drives().drive()}};
}

// Hearing nothing becomes 0.0, which lies outside the tolerance of every tone used here and can be
// stored in a scenario's JSON like any other pitch.
double heard(formtest::Player& player, const audiotest::PulseServer& server) {
    return formtest::heardAfterPlay(player, server).value_or(0.0);
}

// ---- In this process ---------------------------------------------------------

class Disk : public testing::Test {
protected:
    // Before the window, which reads its start folder once.
    QString makeTree() {
        // One call makes both levels, music and music/sub. This runs while the fixture's members
        // are being initialised, so it may use tree_ and root_ but none of the members declared
        // after music_.
        tree_.folder(QStringLiteral("music/sub"));
        QString music = root_ + QStringLiteral("/music");
        writeTone(music + QStringLiteral("/chosen.mp3"), chosenHz);
        writeTone(music + QStringLiteral("/other.mp3"), otherHz);
        // Lies beside music, not in it, so it is still there to be played after a test has removed
        // music with everything inside.
        writeTone(root_ + QStringLiteral("/above.mp3"), otherHz);
        return music;
    }

    // Both lists on the folder, once they have moved there by themselves.
    bool waitForFolders(const QString& folder) {
        // Both lists must show the folder at the same moment, as one may move before the other.
        // settle() is reached only once they agree; if they don't in time, the result is false
        // without it.
        return fixtures::waitFor([&] {
                   return player_.folders().path() == folder && player_.files().path() == folder;
               }) &&
               player_.settle();
    }

    // Boxes are taken at the end, so one left over from an earlier step fails here too: a test
    // that expects a message must take it before calling this. A failed ASSERT_TRUE leaves this
    // helper alone, and the calling test runs on.
    void expectPlays(const QString& fileName, double hertz) {
        ASSERT_TRUE(player_.choose(fileName)) << fileName.toStdString();
        EXPECT_NEAR(heard(player_, server_), hertz, toleranceHz);
        EXPECT_EQ(boxes_.take(), QStringList()) << "playing " << fileName.toStdString();
    }

    // The order of these members matters. root_ needs the tree, music_ fills it with files, and
    // player_ comes last because it starts in music_. Destruction runs the other way, so the
    // window goes before its message boxes, the sound server and the files.
    fixtures::TempTree tree_;
    QString root_ = canonical(tree_.root());
    QString music_ = makeTree();
    audiotest::PulseServer server_;
    formtest::MessageBoxes boxes_;
    formtest::Player player_{music_};
};

// One way of spoiling the chosen file: `change` gets its full path, and `reported` is the code
// whose text the message box must then show.
struct FileChange {
    const char* label;
    std::function<void(const QString&)> change;
    MCIERROR reported;
};

// GoogleTest finds this overload by the argument's type and prints the label; without it, a
// failing case would be shown as raw bytes.
void PrintTo(const FileChange& change, std::ostream* out) {
    *out << change.label;
}

// Disk already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ChosenFileChanged : public Disk, public testing::WithParamInterface<FileChange> {};

TEST_P(ChosenFileChanged, PlaySaysWhyAndTheNextFilePlays) {
    ASSERT_TRUE(player_.choose(QStringLiteral("chosen.mp3")));
    GetParam().change(music_ + QStringLiteral("/chosen.mp3"));

    // The window still holds the choice made before the change, so it is this press that meets the
    // changed disk.
    player_.pressPlay();
    // Exactly one box is expected, and taking it here clears the way for the empty list that
    // expectPlays demands.
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(GetParam().reported)});
    EXPECT_EQ(player_.files().path(), music_);
    expectPlays(QStringLiteral("other.mp3"), otherHz);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChosenFileChanged,
    testing::Values(
        FileChange{"Deleted", [](const QString& file) { QFile::remove(file); }, mci::fileNotFound},
        FileChange{"Renamed",
                   [](const QString& file) { QFile::rename(file, file + QStringLiteral(".old")); },
                   mci::fileNotFound},
        FileChange{"ReplacedByAFolder",
                   [](const QString& file) {
                       // The file has to go first, since mkdir fails while the name is taken.
                       QFile::remove(file);
                       QDir().mkdir(file);
                   },
                   mci::notAFile}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Disk, FolderRemovedWhileShownThenPlaySaysWhyAndTheListsMoveUp) {
    ASSERT_TRUE(player_.choose(QStringLiteral("chosen.mp3")));
    // The parent folder stays, so the lists have somewhere to move to, and above.mp3 waits there.
    ASSERT_TRUE(QDir(music_).removeRecursively());

    player_.pressPlay();
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(mci::fileNotFound)});
    EXPECT_TRUE(waitForFolders(root_)) << "the nearest folder that can be read";
    expectPlays(QStringLiteral("above.mp3"), otherHz);
}

// A folder removed while it is shown is seen to go: the lists move up by
// themselves, and nobody is told, as nobody asked.
TEST_F(Disk, FolderRemovedWhileShownTheListsMoveUpByThemselves) {
    // Showing music/sub and then removing music takes away two levels at once, so the lists must
    // pass over the missing music and stop at root_.
    ASSERT_TRUE(player_.folders().setPath(music_ + QStringLiteral("/sub")));
    ASSERT_TRUE(player_.settle());
    ASSERT_TRUE(QDir(music_).removeRecursively());

    EXPECT_TRUE(waitForFolders(root_));
    EXPECT_EQ(player_.drives().drive(), player_.drives().driveOf(root_));
    EXPECT_EQ(boxes_.take(), QStringList());
    expectPlays(QStringLiteral("above.mp3"), otherHz);
}

// A file copied in while the folder is shown can be chosen without leaving it.
TEST_F(Disk, FileCopiedIntoTheFolderShownPlaysFromThere) {
    // The copy carries other.mp3's tone, hence the 700 Hz expected of it. The folder is not set
    // again in between, so the new entry has to come from the list as shown.
    ASSERT_TRUE(QFile::copy(music_ + QStringLiteral("/other.mp3"),
                            music_ + QStringLiteral("/copied in.mp3")));
    expectPlays(QStringLiteral("copied in.mp3"), otherHz);
    EXPECT_EQ(player_.files().path(), music_);
}

// A name whose bytes are not UTF-8 lies beside the name a lossy conversion
// makes of it; each entry of the list plays its own file.
TEST_F(Disk, NameThatIsNotUtf8PlaysItsOwnFileFromTheList) {
    // The byte 0xFF occurs in no valid UTF-8 text. The escape ends at the dot, which is no
    // hexadecimal digit.
    const std::string raw = "bad\xff.mp3";
    // Decoding puts U+FFFD in place of the bad byte, and encoding that gives EF BF BD. The result
    // is a different, valid name that looks the same once both are decoded carelessly.
    const std::string lossy = QString::fromUtf8(raw.c_str()).toUtf8().toStdString();
    const std::filesystem::path folder = music_.toStdString();
    // Written through std::filesystem, which keeps the bytes of the name on Linux. The QString
    // helper above would encode the name as UTF-8 and could not make this file.
    audiotest::writeTone(folder / raw, Format::mp3, chosenHz, 1.5);
    audiotest::writeTone(folder / lossy, Format::mp3, otherHz, 1.5);
    // Both files must be in the model before its rows are read below.
    ASSERT_TRUE(player_.files().setPath(music_));
    ASSERT_TRUE(player_.settle());

    const QString lossyName = QString::fromStdString(lossy);
    QString rawName;
    // The test can't know how the list spells the raw name, so it finds it by elimination: an
    // entry starting with "bad" that is not the lossy name. Should both entries read alike,
    // rawName stays empty.
    for (int row = 0; row < player_.files().model()->rowCount(); ++row) {
        const QString name = player_.files()
                                 .model()
                                 ->index(row, 0)
                                 .data(toolkit::FileNameModel::FileNameRole)
                                 .toString();
        if (name.startsWith(QStringLiteral("bad")) && name != lossyName) {
            rawName = name;
        }
    }
    ASSERT_FALSE(rawName.isEmpty()) << "the list tells the two names apart";
    expectPlays(rawName, chosenHz);
    expectPlays(lossyName, otherHz);
}

// An invisible byte-order mark in a name, which Qt's own decoding drops at the
// start of a text: the marked name and the name without it each play their
// own file, and so does a marked folder's.
TEST_F(Disk, NamesWithAByteOrderMarkPlayTheirOwnFilesFromTheLists) {
    // A third pitch, so that a marked file can be told from chosen.mp3 at 500 Hz and from the
    // tones at 700 Hz.
    constexpr double markedHz = 900.0;
    const QString mark(QChar(0xFEFF));
    writeTone(music_ + u'/' + mark + QStringLiteral("chosen.mp3"), markedHz);
    const QString markedFolder = music_ + u'/' + mark + QStringLiteral("sub");
    QDir().mkpath(markedFolder);
    // The two folders hold files of the same name, so only the pitch shows which folder was really
    // opened: 900 Hz for the marked one, 700 Hz for the plain one.
    writeTone(markedFolder + QStringLiteral("/x.mp3"), markedHz);
    writeTone(music_ + QStringLiteral("/sub/x.mp3"), otherHz);

    expectPlays(mark + QStringLiteral("chosen.mp3"), markedHz);
    expectPlays(QStringLiteral("chosen.mp3"), chosenHz);
    EXPECT_TRUE(player_.fileNames().contains(QStringLiteral("?chosen.mp3")))
        << "the mark shows, so that the two names look different";

    // The entry is picked by the text shown, with the question mark, while the folder reached is
    // compared by its real path, with the byte-order mark.
    ASSERT_TRUE(player_.openFolderEntry(QStringLiteral("?sub")));
    ASSERT_TRUE(waitForFolders(markedFolder));
    expectPlays(QStringLiteral("x.mp3"), markedHz);
    ASSERT_TRUE(player_.folders().setPath(music_ + QStringLiteral("/sub")));
    ASSERT_TRUE(waitForFolders(music_ + QStringLiteral("/sub")));
    expectPlays(QStringLiteral("x.mp3"), otherHz);
}

// ---- As another user ---------------------------------------------------------

// Root reads every folder, so these run as user 65534, which needs a home of
// its own for GStreamer's plugin cache.
class Home {
public:
    // previous_ and dir_ are initialised before this body runs, so the old value is saved before
    // it is replaced. A scenario makes its Home first, before the sound server and the player, so
    // that whatever they start sees the new folder.
    Home() { qputenv("HOME", QFile::encodeName(dir_.path())); }
    // Runs before dir_ is destroyed, so HOME no longer names the temporary folder when that is
    // deleted.
    ~Home() { qputenv("HOME", previous_); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

private:
    QByteArray previous_ = qgetenv("HOME");
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/svirac-home-XXXXXX")};
};

// folder: chosen.mp3 and the unreadable folder "locked".
QJsonObject openLockedFolder(const QString& folder) {
    // The scenario only records what it saw; the checks are made by the test that started it, from
    // the returned object.
    const Home home;
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    // Records whether the entry could be opened from the list, not whether the folder was entered:
    // the test expects true here together with a refusal in the box.
    seen.insert("opened", player.openFolderEntry(QStringLiteral("locked")));
    player.settle();
    // Taken before anything plays, so that the refusal is kept apart from boxes that playing might
    // bring.
    seen.insert("boxes", QJsonArray::fromStringList(boxes.take()));
    seen.insert("after", windowState(player));
    seen.insert("chosen", player.choose(QStringLiteral("chosen.mp3")));
    seen.insert("heard", heard(player, server));
    seen.insert("boxesWhilePlaying", QJsonArray::fromStringList(boxes.take()));
    return seen;
}

// folder: "shared", open to all, holding other.mp3. The scenario's user makes
// shared/mine with chosen.mp3, shows it, and locks it.
QJsonObject lockFolderWhileShown(const QString& folder) {
    const Home home;
    const QString mine = folder + QStringLiteral("/shared/mine");
    // Made by the scenario's own user because changing a folder's mode takes its owner or root.
    QDir().mkpath(mine);
    writeTone(mine + QStringLiteral("/chosen.mp3"), chosenHz);
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    seen.insert("shown", player.folders().setPath(mine).ok() && player.settle());
    seen.insert("chosen", player.choose(QStringLiteral("chosen.mp3")));
    // Without search permission on the folder, even its owner cannot reach the file inside unless
    // he is root. The file still exists, so the expected answer is accessDenied and not
    // fileNotFound.
    chmod(QFile::encodeName(mine).constData(), 0);
    player.pressPlay();
    seen.insert("boxes", QJsonArray::fromStringList(boxes.take()));
    // The result is not needed: if the lists stay where they are, windowState records that and the
    // test's comparison fails.
    fixtures::waitFor([&] { return player.files().path() != mine; });
    player.settle();
    seen.insert("after", windowState(player));
    seen.insert("otherChosen", player.choose(QStringLiteral("other.mp3")));
    seen.insert("heard", heard(player, server));
    seen.insert("boxesWhilePlaying", QJsonArray::fromStringList(boxes.take()));
    // Gives the owner his rights back, so that the folder can be listed and emptied again.
    chmod(QFile::encodeName(mine).constData(), S_IRWXU);
    return seen;
}

class AnotherUser : public testing::Test {
protected:
    fixtures::TempTree tree_;
    QString root_ = canonical(tree_.root());
};

TEST_F(AnotherUser, OpeningAnUnreadableFolderSaysWhyAndTheListsStay) {
    const QString locked = tree_.folder(QStringLiteral("locked"));
    writeTone(root_ + QStringLiteral("/chosen.mp3"), chosenHz);
    // Taken once the folder exists, and alive until the test ends, so it covers the whole run of
    // the child process.
    const isolation::LockedFolder lock(locked);

    // The name must match a registration at the end of this file; root_ becomes the scenario's
    // folder argument.
    const QJsonObject seen = isolation::observeAsOtherUser(QStringLiteral("open-locked"), root_);
    EXPECT_TRUE(seen["opened"].toBool());
    EXPECT_EQ(strings(seen["boxes"]), QStringList{permissionDenied(root_ + "/locked")});
    const QJsonObject after = seen["after"].toObject();
    EXPECT_EQ(after["folder"].toString(), root_);
    EXPECT_EQ(after["fileFolder"].toString(), root_);
    EXPECT_TRUE(seen["chosen"].toBool());
    EXPECT_NEAR(seen["heard"].toDouble(), chosenHz, toleranceHz);
    EXPECT_EQ(strings(seen["boxesWhilePlaying"]), QStringList());
}

TEST_F(AnotherUser, FolderLockedWhileShownThenPlaySaysWhyAndTheListsMoveUp) {
    const QString shared = tree_.folder(QStringLiteral("shared"));
    // The folder belongs to the user running the test, so the other user needs write permission to
    // make "mine" in it.
    std::filesystem::permissions(shared.toStdString(), std::filesystem::perms::all);
    writeTone(shared + QStringLiteral("/other.mp3"), otherHz);

    const QJsonObject seen = isolation::observeAsOtherUser(QStringLiteral("lock-shown"), root_);
    EXPECT_TRUE(seen["shown"].toBool());
    EXPECT_TRUE(seen["chosen"].toBool());
    EXPECT_EQ(strings(seen["boxes"]), QStringList{serviceText(mci::accessDenied)});
    const QJsonObject after = seen["after"].toObject();
    EXPECT_EQ(after["folder"].toString(), shared) << "the nearest folder that can be read";
    EXPECT_EQ(after["fileFolder"].toString(), shared);
    EXPECT_TRUE(seen["otherChosen"].toBool());
    EXPECT_NEAR(seen["heard"].toDouble(), otherHz, toleranceHz);
    EXPECT_EQ(strings(seen["boxesWhilePlaying"]), QStringList());
}

// ---- With private mounts -----------------------------------------------------

enum class DriveMount { tmpfs, bind, fuse };

// The drive on usb: a tmpfs, a bind mount of usb-source, or a file system of
// its own mirroring usb-source, as a USB stick or a network share is. Why the
// mount failed, or nothing.
QString mountDrive(const QString& folder, DriveMount kind,
                   std::unique_ptr<slowfs::SlowFs>& fileSystem) {
    // Paths go to the system calls as bytes in the file system's encoding; the named arrays keep
    // them alive for the pointers passed to mount().
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/usb"));
    const QByteArray source = QFile::encodeName(folder + QStringLiteral("/usb-source"));
    switch (kind) {
    case DriveMount::tmpfs:
        if (mount("svirac-test", target.constData(), "tmpfs", 0, "size=16m") != 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        // A new tmpfs is empty and hides what lay on usb, so its folder and tone are made after
        // mounting. The other two kinds show the content of usb-source.
        QDir().mkpath(folder + QStringLiteral("/usb/deep"));
        writeTone(folder + QStringLiteral("/usb/deep/chosen.mp3"), chosenHz);
        return {};
    case DriveMount::bind:
        return mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0
                   ? QString()
                   : QString::fromLocal8Bit(std::strerror(errno));
    case DriveMount::fuse:
        if (const auto unavailable = slowfs::unavailable()) {
            return QString::fromStdString(*unavailable);
        }
        try {
            // Handed to the caller, since a local object would be destroyed on return, before the
            // window had looked at the drive.
            fileSystem =
                std::make_unique<slowfs::SlowFs>(source.toStdString(), target.toStdString());
        } catch (const std::runtime_error& failure) {
            // The exception becomes text here, so that each kind of drive reports its failure in
            // the same way.
            return QString::fromLocal8Bit(failure.what());
        }
        return {};
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return QStringLiteral("no such kind of drive");
}

// folder: usb, a mount point holding under.mp3, and usb-source, whose folder
// deep holds chosen.mp3. A drive is mounted on usb, its folder deep is shown
// and chosen.mp3 played, and the drive goes while the window shows it.
QJsonObject unmountWhileShown(const QString& folder, DriveMount kind) {
    const QString usb = folder + QStringLiteral("/usb");
    // Declared before the server and the player, so it is destroyed after them.
    std::unique_ptr<slowfs::SlowFs> fileSystem;
    if (const QString error = mountDrive(folder, kind, fileSystem); !error.isEmpty()) {
        return {{"mountError", error}};
    }
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    const QString usbDrive = player.drives().driveOf(usb);
    seen.insert("usbDrive", usbDrive);
    // Only the fuse drive is expected in the drive list; for the other kinds the && stops early
    // and false is recorded without touching the list.
    seen.insert("driveChosen", kind == DriveMount::fuse && player.chooseDrive(usbDrive));
    seen.insert("shown",
                player.folders().setPath(usb + QStringLiteral("/deep")).ok() && player.settle());
    seen.insert("chosen", player.choose(QStringLiteral("chosen.mp3")));
    seen.insert("heardFromDrive", heard(player, server));

    // MNT_DETACH takes the mount out of the tree at once even if something still has it open,
    // where a plain unmount would fail with EBUSY. From here on, usb names the folder underneath.
    if (umount2(QFile::encodeName(usb).constData(), MNT_DETACH) != 0) {
        seen.insert("unmountError", QString::fromLocal8Bit(std::strerror(errno)));
        return seen;
    }
    // The choice still points to usb/deep/chosen.mp3, but the folder underneath has no "deep",
    // which is why the test expects fileNotFound.
    player.pressPlay();
    seen.insert("boxes", QJsonArray::fromStringList(boxes.take()));
    fixtures::waitFor([&] { return player.files().path() == usb; });
    player.settle();
    seen.insert("after", windowState(player));
    // Asked again after the unmount, because usb now belongs to whichever drive holds the
    // temporary folder. That differs between machines, so the test compares with this answer and
    // not with a fixed name.
    seen.insert("driveNow", player.drives().driveOf(usb));
    // under.mp3 was covered while the drive was mounted, so finding and hearing it shows that the
    // window reads the folder underneath.
    seen.insert("underChosen", player.choose(QStringLiteral("under.mp3")));
    seen.insert("heard", heard(player, server));
    seen.insert("boxesWhilePlaying", QJsonArray::fromStringList(boxes.take()));
    return seen;
}

// `scenario` must be the name of one of the unmount registrations below; `label` becomes the last
// part of the test's name.
struct DriveKind {
    const char* label;
    const char* scenario;
    // Whether the drive list shows it: tmpfs counts as a system mount, a bound
    // folder as no drive of its own.
    bool listed;
};

void PrintTo(const DriveKind& kind, std::ostream* out) {
    *out << kind.label;
}

class DriveGone : public testing::TestWithParam<DriveKind> {
protected:
    // under.mp3 is written to the bare mount point here, before the child process mounts anything
    // over it.
    DriveGone() {
        tree_.folder(QStringLiteral("usb-source/deep"));
        writeTone(root_ + QStringLiteral("/usb-source/deep/chosen.mp3"), chosenHz);
        tree_.folder(QStringLiteral("usb"));
        writeTone(root_ + QStringLiteral("/usb/under.mp3"), otherHz);
    }

    fixtures::TempTree tree_;
    QString root_ = canonical(tree_.root());
};

TEST_P(DriveGone, PlaySaysWhyAndTheListsMoveToAFolderThatCanBeRead) {
    // A system that cannot make private mounts skips the test instead of failing it. The file
    // system of its own is asked for next, and only by the listed kind, which is the one using it.
    if (const auto why = isolation::privateMountsUnavailable()) {
        GTEST_SKIP() << *why;
    }
    if (GetParam().listed && slowfs::unavailable()) {
        GTEST_SKIP() << *slowfs::unavailable();
    }
    const QJsonObject seen =
        isolation::observeWithPrivateMounts(QString::fromLatin1(GetParam().scenario), root_);
    // Checked before all else: a scenario that stopped early leaves out later keys, which would
    // read as false, 0 or empty and bury the real reason under other failures.
    ASSERT_FALSE(seen.contains("mountError")) << seen["mountError"].toString().toStdString();
    ASSERT_FALSE(seen.contains("unmountError")) << seen["unmountError"].toString().toStdString();
    const QString usb = root_ + QStringLiteral("/usb");
    if (GetParam().listed) {
        EXPECT_EQ(seen["usbDrive"].toString(), QStringLiteral("usb [%1]").arg(usb));
        EXPECT_TRUE(seen["driveChosen"].toBool()) << "chosen in the drive list";
    }
    EXPECT_TRUE(seen["shown"].toBool());
    EXPECT_TRUE(seen["chosen"].toBool());
    EXPECT_NEAR(seen["heardFromDrive"].toDouble(), chosenHz, toleranceHz);

    EXPECT_EQ(strings(seen["boxes"]), QStringList{serviceText(mci::fileNotFound)});
    const QJsonObject after = seen["after"].toObject();
    EXPECT_EQ(after["folder"].toString(), usb) << "the mount point is left, and readable";
    EXPECT_EQ(after["fileFolder"].toString(), usb);
    // The exact list matters: chosen.mp3 or a second entry would mean that the lists still show
    // something of the drive.
    EXPECT_EQ(strings(after["files"]), QStringList{"under.mp3"});
    EXPECT_EQ(after["drive"].toString(), seen["driveNow"].toString())
        << "the drive list shows the drive holding the folder now";
    // Guards against driveNow and the list agreeing on the drive that has gone.
    EXPECT_NE(after["drive"].toString(), QStringLiteral("usb [%1]").arg(usb));
    EXPECT_TRUE(seen["underChosen"].toBool());
    EXPECT_NEAR(seen["heard"].toDouble(), otherHz, toleranceHz);
    EXPECT_EQ(strings(seen["boxesWhilePlaying"]), QStringList());
}

// These objects are constructed before main runs, so the names are registered by the time a
// scenario is asked for. Each name has to equal the text used by the tests above.
const isolation::ScenarioRegistration openLocked(QStringLiteral("open-locked"), openLockedFolder);
const isolation::ScenarioRegistration lockShown(QStringLiteral("lock-shown"), lockFolderWhileShown);
// A scenario takes only a folder, so a lambda for each kind of drive supplies the second argument.
const isolation::ScenarioRegistration
    unmountTmpfs(QStringLiteral("unmount-tmpfs"), [](const QString& folder) {
        return unmountWhileShown(folder, DriveMount::tmpfs);
    });
const isolation::ScenarioRegistration
    unmountBind(QStringLiteral("unmount-bind"),
                [](const QString& folder) { return unmountWhileShown(folder, DriveMount::bind); });
const isolation::ScenarioRegistration
    unmountShare(QStringLiteral("unmount-share"),
                 [](const QString& folder) { return unmountWhileShown(folder, DriveMount::fuse); });

// Only the share is marked as listed, so it alone has its drive entry checked and depends on
// slowfs being available.
INSTANTIATE_TEST_SUITE_P(Drives, DriveGone,
                         testing::Values(DriveKind{"Tmpfs", "unmount-tmpfs", false},
                                         DriveKind{"BindMount", "unmount-bind", false},
                                         DriveKind{"Share", "unmount-share", true}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
