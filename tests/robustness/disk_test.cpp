// The disk changing under the main window: the chosen file or the folder shown
// removed, renamed, locked or unmounted between looking and pressing Play. The
// window says why in its message box and keeps to folders it can read, and
// the next file chosen plays. Scenarios that need another user or a mount run
// in a child process (see tests/window/isolation.h).
#include "tests/robustness/form_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/isolation.h"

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
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using audiotest::Format;
using formtest::serviceText;

constexpr double chosenHz = 500.0;
constexpr double otherHz = 700.0;
constexpr double toleranceHz = 5.0;

void writeTone(const QString& path, double hertz) {
    audiotest::writeTone(path.toStdString(), Format::mp3, hertz, 1.5);
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

QString noSuchFolder(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: No such file or directory").arg(folder);
}

QString permissionDenied(const QString& folder) {
    return QStringLiteral("Cannot open the folder %1: Permission denied").arg(folder);
}

QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const auto& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// What a scenario saw of the window after the disk changed under it.
QJsonObject windowState(formtest::Player& player) {
    return {{"folder", player.folders().path()},
            {"fileFolder", player.files().path()},
            {"files", QJsonArray::fromStringList(player.fileNames())},
            {"drive", player.drives().drive()}};
}

double heard(formtest::Player& player, const audiotest::PulseServer& server) {
    return formtest::heardAfterPlay(player, server).value_or(0.0);
}

// ---- In this process ---------------------------------------------------------

class Disk : public testing::Test {
protected:
    // Before the window, which reads its start folder once.
    QString makeTree() {
        tree_.folder(QStringLiteral("music/sub"));
        QString music = root_ + QStringLiteral("/music");
        writeTone(music + QStringLiteral("/chosen.mp3"), chosenHz);
        writeTone(music + QStringLiteral("/other.mp3"), otherHz);
        writeTone(root_ + QStringLiteral("/above.mp3"), otherHz);
        return music;
    }

    void expectPlays(const QString& fileName, double hertz) {
        ASSERT_TRUE(player_.choose(fileName)) << fileName.toStdString();
        EXPECT_NEAR(heard(player_, server_), hertz, toleranceHz);
        EXPECT_EQ(boxes_.take(), QStringList()) << "playing " << fileName.toStdString();
    }

    fixtures::TempTree tree_;
    QString root_ = canonical(tree_.root());
    QString music_ = makeTree();
    audiotest::PulseServer server_;
    formtest::MessageBoxes boxes_;
    formtest::Player player_{music_};
};

struct FileChange {
    const char* label;
    std::function<void(const QString&)> change;
    MCIERROR reported;
};

void PrintTo(const FileChange& change, std::ostream* out) {
    *out << change.label;
}

class ChosenFileChanged : public Disk, public testing::WithParamInterface<FileChange> {};

TEST_P(ChosenFileChanged, PlaySaysWhyAndTheNextFilePlays) {
    ASSERT_TRUE(player_.choose(QStringLiteral("chosen.mp3")));
    GetParam().change(music_ + QStringLiteral("/chosen.mp3"));

    player_.pressPlay();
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
                       QFile::remove(file);
                       QDir().mkdir(file);
                   },
                   mci::notAFile}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Disk, FolderRemovedWhileShownThenPlaySaysWhyAndTheListsMoveUp) {
    ASSERT_TRUE(player_.choose(QStringLiteral("chosen.mp3")));
    ASSERT_TRUE(QDir(music_).removeRecursively());

    player_.pressPlay();
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(mci::fileNotFound)});
    EXPECT_EQ(player_.folders().path(), root_) << "the nearest folder that can be read";
    EXPECT_EQ(player_.files().path(), root_);
    expectPlays(QStringLiteral("above.mp3"), otherHz);
}

TEST_F(Disk, FolderRemovedWhileShownThenOpeningASubfolderSaysWhyAndTheListsMoveUp) {
    ASSERT_TRUE(player_.folders().setPath(music_ + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir(music_).removeRecursively());

    // Going up the chain is how a user leaves; the parent has gone too.
    ASSERT_TRUE(player_.openFolderEntry(QStringLiteral("music")));
    EXPECT_EQ(boxes_.take(), QStringList{noSuchFolder(music_)});
    EXPECT_EQ(player_.folders().path(), root_);
    EXPECT_EQ(player_.files().path(), root_);
    expectPlays(QStringLiteral("above.mp3"), otherHz);
}

// A name whose bytes are not UTF-8 lies beside the name a lossy conversion
// makes of it; each entry of the list plays its own file.
TEST_F(Disk, NameThatIsNotUtf8PlaysItsOwnFileFromTheList) {
    const std::string raw = "bad\xff.mp3";
    const std::string lossy = QString::fromUtf8(raw.c_str()).toUtf8().toStdString();
    const std::filesystem::path folder = music_.toStdString();
    audiotest::writeTone(folder / raw, Format::mp3, chosenHz, 1.5);
    audiotest::writeTone(folder / lossy, Format::mp3, otherHz, 1.5);
    ASSERT_TRUE(player_.files().setPath(music_));

    const QString lossyName = QString::fromStdString(lossy);
    QString rawName;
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

// ---- As another user ---------------------------------------------------------

// Root reads every folder, so these run as user 65534, which needs a home of
// its own for GStreamer's plugin cache.
class Home {
public:
    Home() { qputenv("HOME", QFile::encodeName(dir_.path())); }
    ~Home() { qputenv("HOME", previous_); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

private:
    QByteArray previous_ = qgetenv("HOME");
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/svirac-home-XXXXXX")};
};

// folder: chosen.mp3 and the unreadable folder "locked".
QJsonObject openLockedFolder(const QString& folder) {
    const Home home;
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    seen.insert("opened", player.openFolderEntry(QStringLiteral("locked")));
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
    QDir().mkpath(mine);
    writeTone(mine + QStringLiteral("/chosen.mp3"), chosenHz);
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    seen.insert("shown", player.folders().setPath(mine).ok());
    seen.insert("chosen", player.choose(QStringLiteral("chosen.mp3")));
    chmod(QFile::encodeName(mine).constData(), 0);
    player.pressPlay();
    seen.insert("boxes", QJsonArray::fromStringList(boxes.take()));
    seen.insert("after", windowState(player));
    seen.insert("otherChosen", player.choose(QStringLiteral("other.mp3")));
    seen.insert("heard", heard(player, server));
    seen.insert("boxesWhilePlaying", QJsonArray::fromStringList(boxes.take()));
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
    const isolation::LockedFolder lock(locked);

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

// Why the mount failed, or nothing.
QString mountDrive(const QString& folder, bool asBind) {
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/usb"));
    const QByteArray source = QFile::encodeName(folder + QStringLiteral("/usb-source"));
    const int result =
        asBind ? mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr)
               : mount("svirac-test", target.constData(), "tmpfs", 0, "size=16m");
    return result == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

// folder: usb, a mount point holding under.mp3, and usb-source. A drive is
// mounted on usb, its folder deep holding chosen.mp3 is shown, played, and
// the drive goes while the window shows it.
QJsonObject unmountWhileShown(const QString& folder, bool asBind) {
    const QString usb = folder + QStringLiteral("/usb");
    if (const QString error = mountDrive(folder, asBind); !error.isEmpty()) {
        return {{"mountError", error}};
    }
    QDir().mkpath(usb + QStringLiteral("/deep"));
    writeTone(usb + QStringLiteral("/deep/chosen.mp3"), chosenHz);
    const audiotest::PulseServer server;
    formtest::MessageBoxes boxes;
    formtest::Player player(folder);
    QJsonObject seen;
    const QString usbDrive = player.drives().driveOf(usb);
    seen.insert("usbDrive", usbDrive);
    seen.insert("driveChosen", asBind && player.chooseDrive(usbDrive));
    seen.insert("shown", player.folders().setPath(usb + QStringLiteral("/deep")).ok());
    seen.insert("chosen", player.choose(QStringLiteral("chosen.mp3")));
    seen.insert("heardFromDrive", heard(player, server));

    if (umount2(QFile::encodeName(usb).constData(), MNT_DETACH) != 0) {
        seen.insert("unmountError", QString::fromLocal8Bit(std::strerror(errno)));
        return seen;
    }
    player.pressPlay();
    seen.insert("boxes", QJsonArray::fromStringList(boxes.take()));
    seen.insert("after", windowState(player));
    seen.insert("driveNow", player.drives().driveOf(usb));
    seen.insert("underChosen", player.choose(QStringLiteral("under.mp3")));
    seen.insert("heard", heard(player, server));
    seen.insert("boxesWhilePlaying", QJsonArray::fromStringList(boxes.take()));
    return seen;
}

struct DriveKind {
    const char* label;
    const char* scenario;
    bool listed; // whether the drive list shows it: tmpfs counts as a system mount
};

void PrintTo(const DriveKind& kind, std::ostream* out) {
    *out << kind.label;
}

class DriveGone : public testing::TestWithParam<DriveKind> {
protected:
    DriveGone() {
        tree_.folder(QStringLiteral("usb-source"));
        tree_.folder(QStringLiteral("usb"));
        writeTone(root_ + QStringLiteral("/usb/under.mp3"), otherHz);
    }

    fixtures::TempTree tree_;
    QString root_ = canonical(tree_.root());
};

TEST_P(DriveGone, PlaySaysWhyAndTheListsMoveToAFolderThatCanBeRead) {
    if (const auto why = isolation::privateMountsUnavailable()) {
        GTEST_SKIP() << *why;
    }
    const QJsonObject seen =
        isolation::observeWithPrivateMounts(QString::fromLatin1(GetParam().scenario), root_);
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
    EXPECT_EQ(strings(after["files"]), QStringList{"under.mp3"});
    EXPECT_EQ(after["drive"].toString(), seen["driveNow"].toString())
        << "the drive list shows the drive holding the folder now";
    EXPECT_NE(after["drive"].toString(), QStringLiteral("usb [%1]").arg(usb));
    EXPECT_TRUE(seen["underChosen"].toBool());
    EXPECT_NEAR(seen["heard"].toDouble(), otherHz, toleranceHz);
    EXPECT_EQ(strings(seen["boxesWhilePlaying"]), QStringList());
}

const isolation::ScenarioRegistration openLocked(QStringLiteral("open-locked"), openLockedFolder);
const isolation::ScenarioRegistration lockShown(QStringLiteral("lock-shown"), lockFolderWhileShown);
const isolation::ScenarioRegistration unmountTmpfs(QStringLiteral("unmount-tmpfs"),
                                                   [](const QString& folder) {
                                                       return unmountWhileShown(folder, false);
                                                   });
const isolation::ScenarioRegistration unmountBind(QStringLiteral("unmount-bind"),
                                                  [](const QString& folder) {
                                                      return unmountWhileShown(folder, true);
                                                  });

INSTANTIATE_TEST_SUITE_P(Drives, DriveGone,
                         testing::Values(DriveKind{"Tmpfs", "unmount-tmpfs", false},
                                         DriveKind{"BindMount", "unmount-bind", true}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
