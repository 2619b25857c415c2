#include "window/toolkit/disk/drives.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/descriptor.h"
#include "window/toolkit/disk/folder.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace toolkit {

namespace {

const QString rootPath = QStringLiteral("/");

bool isInside(const QString& path, const QString& folder) {
    if (folder == rootPath) {
        return path.startsWith(u'/');
    }
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

bool isPseudoFileSystem(const QString& type) {
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("devtmpfs"),    QStringLiteral("devpts"),
        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("pstore"),
        QStringLiteral("bpf"),         QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("autofs"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("selinuxfs"),   QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),        QStringLiteral("nfsd"),
        QStringLiteral("tmpfs"),       QStringLiteral("ramfs"),
        QStringLiteral("overlay"),     QStringLiteral("rootfs"),
        QStringLiteral("fuse.lxcfs"),  QStringLiteral("fuse.snapfuse"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.gvfsd-fuse"),
    };
    return pseudo.contains(type);
}

bool isUnderSystemFolder(const QString& mountPoint) {
    static const QStringList systemFolders = {
        QStringLiteral("/proc"), QStringLiteral("/sys"),  QStringLiteral("/dev"),
        QStringLiteral("/run"),  QStringLiteral("/snap"), QStringLiteral("/boot"),
        QStringLiteral("/efi"),  QStringLiteral("/etc"),
    };
    if (isInside(mountPoint, QStringLiteral("/run/media"))) {
        return false;
    }
    return std::any_of(systemFolders.begin(), systemFolders.end(),
                       [&](const QString& folder) { return isInside(mountPoint, folder); });
}

QString withoutBrackets(QString name) {
    name.remove(u'[').remove(u']');
    name = name.trimmed();
    while (name.startsWith(u'/')) {
        name.remove(0, 1);
    }
    return name.trimmed();
}

QList<QByteArrayView> split(QByteArrayView text, char separator) {
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == separator) {
            if (at > start) {
                parts.append(text.sliced(start, at - start));
            }
            start = at + 1;
        }
    }
    return parts;
}

// The kernel's escapes in the table's fields: a blank is \040, a tab \011, a
// newline \012 and a backslash \134.
QByteArray unescapedField(QByteArrayView field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype at = 0; at < field.size(); ++at) {
        const auto isOctal = [&](qsizetype i) {
            return i < field.size() && field[i] >= '0' && field[i] <= '7';
        };
        if (field[at] == '\\' && isOctal(at + 1) && isOctal(at + 2) && isOctal(at + 3)) {
            bytes.append(static_cast<char>(((field[at + 1] - '0') << 6) |
                                           ((field[at + 2] - '0') << 3) | (field[at + 3] - '0')));
            at += 3;
        } else {
            bytes.append(field[at]);
        }
    }
    return bytes;
}

QString pathField(QByteArrayView field) {
    return filenames::decodeFileName(unescapedField(field));
}

// A btrfs subvolume mounted whole shows the subvolume as the mounted folder;
// what is mounted is a folder only below it.
QString rootInsideFileSystem(const QString& root, const QString& type,
                             QByteArrayView superOptions) {
    if (type != QStringLiteral("btrfs")) {
        return root;
    }
    for (const QByteArrayView option : split(superOptions, ',')) {
        if (option.startsWith("subvol=")) {
            const QString subvolume = pathField(option.sliced(7));
            if (root == subvolume) {
                return rootPath;
            }
            if (isInside(root, subvolume)) {
                return root.mid(subvolume.size());
            }
        }
    }
    return root;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
// the mounted folder and the mount point are the fourth and fifth fields; the
// type, source and the file system's options follow the lone "-".
std::optional<Mount> mountOfLine(QByteArrayView line) {
    const QList<QByteArrayView> fields = split(line, ' ');
    const auto separator = std::find(fields.begin() + std::min<qsizetype>(6, fields.size()),
                                     fields.end(), QByteArrayView("-"));
    if (fields.size() < 6 || fields.end() - separator < 4) {
        return std::nullopt;
    }
    Mount mount;
    mount.mountPoint = pathField(fields[4]);
    mount.fileSystemType = QString::fromLatin1(unescapedField(separator[1]));
    mount.device = pathField(separator[2]);
    mount.root = rootInsideFileSystem(pathField(fields[3]), mount.fileSystemType, separator[3]);
    return mount;
}

// A device node's real path; its links in /dev/disk name it otherwise.
QString realDevicePath(const QByteArray& path) {
    std::array<char, PATH_MAX> resolved{};
    if (realpath(path.constData(), resolved.data()) == nullptr) {
        return {};
    }
    return filenames::decodeFileName(QByteArray(resolved.data()));
}

// udev names the links in /dev/disk/by-label after the label, with \xHH for
// a blank, a slash and other bytes a file name should not hold.
QString labelOfLinkName(const QByteArray& name) {
    QByteArray label;
    for (qsizetype at = 0; at < name.size(); ++at) {
        bool isHex = false;
        const int byte = at + 3 < name.size() && name[at] == '\\' && name[at + 1] == 'x'
                             ? name.mid(at + 2, 2).toInt(&isHex, 16)
                             : 0;
        if (isHex) {
            label.append(static_cast<char>(byte));
            at += 3;
        } else {
            label.append(name[at]);
        }
    }
    return QString::fromUtf8(label);
}

// The labels of the block devices by their real paths. /dev is the kernel's
// own file system in memory, which answers at once.
QHash<QString, QString> labelsByDevice() {
    QHash<QString, QString> labels;
    const QByteArray folder("/dev/disk/by-label/");
    const DirHandle dir(opendir(folder.constData()));
    if (!dir) {
        return labels;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            labels.insert(realDevicePath(folder + name), labelOfLinkName(name));
        }
    }
    return labels;
}

QList<Mount> withLabels(QList<Mount> drives) {
    const QHash<QString, QString> labels = labelsByDevice();
    for (Mount& drive : drives) {
        if (drive.device.startsWith(QStringLiteral("/dev/"))) {
            drive.label = labels.value(realDevicePath(filenames::encodeFileName(drive.device)));
        }
    }
    return drives;
}

QByteArray readWhole(int descriptor) {
    QByteArray text;
    if (descriptor < 0 || lseek(descriptor, 0, SEEK_SET) != 0) {
        return text;
    }
    std::array<char, 16384> chunk{};
    for (;;) {
        const ssize_t got = read(descriptor, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(chunk.data(), got);
    }
}

} // namespace

bool isUserDrive(const Mount& mount) {
    if (mount.mountPoint == rootPath) {
        return true;
    }
    return mount.root == rootPath && !isPseudoFileSystem(mount.fileSystemType) &&
           !isUnderSystemFolder(mount.mountPoint);
}

bool isNetworkShare(const Mount& mount) {
    static const QSet<QString> network = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("9p"),        QStringLiteral("afs"),   QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("davfs"), QStringLiteral("fuse.rclone"),
    };
    return network.contains(mount.fileSystemType) || mount.device.startsWith(QStringLiteral("//"));
}

QList<Mount> userDrives(const QList<Mount>& mounts) {
    QList<Mount> drives;
    for (const Mount& mount : mounts) {
        if (!isUserDrive(mount)) {
            continue;
        }
        drives.removeIf([&](const Mount& d) { return d.mountPoint == mount.mountPoint; });
        drives.append(mount);
    }
    if (std::none_of(drives.begin(), drives.end(),
                     [](const Mount& d) { return d.mountPoint == rootPath; })) {
        drives.append(Mount{QString(), rootPath, QString(), QString()});
    }
    QStringList mountPoints;
    for (const Mount& drive : drives) {
        mountPoints.append(drive.mountPoint);
    }
    sortNaturally(mountPoints);
    // The root sorts first of all paths anyway, being the shortest.
    std::stable_sort(drives.begin(), drives.end(), [&](const Mount& a, const Mount& b) {
        return mountPoints.indexOf(a.mountPoint) < mountPoints.indexOf(b.mountPoint);
    });
    return drives;
}

QList<Mount> parseMountInfo(const QByteArray& table) {
    QList<Mount> mounts;
    for (const QByteArrayView line : split(table, '\n')) {
        if (std::optional<Mount> mount = mountOfLine(line)) {
            mounts.append(std::move(*mount));
        }
    }
    return mounts;
}

namespace {

QList<Mount> drivesOf(const QByteArray& lines) {
    return withLabels(userDrives(parseMountInfo(lines)));
}

} // namespace

QList<Mount> mountedDrives() {
    const Descriptor table(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    return drivesOf(readWhole(table.get()));
}

MountTable::MountTable(Delivery deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)),
      table_(std::make_unique<Descriptor>(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))),
      lines_(readWhole(table_->get())), drives_(drivesOf(lines_)) {
    if (table_->get() >= 0) {
        // The kernel marks the table with POLLPRI when a mount comes or goes.
        wakeUp_ = std::make_unique<QSocketNotifier>(table_->get(), QSocketNotifier::Exception);
        connect(wakeUp_.get(), &QSocketNotifier::activated, this,
                [this] { deliver_(*this, [this] { readAgain(); }); });
    }
}

MountTable::~MountTable() = default;

MountTable& MountTable::of(QObject& owner, const Delivery& deliver) {
    auto* table = owner.findChild<MountTable*>(QString(), Qt::FindDirectChildrenOnly);
    if (table == nullptr) {
        // Owned by its parent, as Qt's objects are.
        table = std::make_unique<MountTable>(deliver, &owner).release();
    }
    return *table;
}

void MountTable::readAgain() {
    QByteArray lines = readWhole(table_->get());
    if (lines == lines_) {
        return;
    }
    lines_ = std::move(lines);
    QList<Mount> drives = drivesOf(lines_);
    if (drives != drives_) {
        drives_ = std::move(drives);
        emit changed();
    }
    emit mountsChanged();
}

QString driveValue(const Mount& drive) {
    QString name = withoutBrackets(drive.label);
    if (name.isEmpty()) {
        name = withoutBrackets(QFileInfo(drive.mountPoint).fileName());
    }
    if (name.isEmpty()) {
        name = QStringLiteral("root");
    }
    return name + QStringLiteral(" [") + drive.mountPoint + u']';
}

QString mountPointOfDriveValue(const QString& value) {
    if (value.startsWith(u'/') || !value.endsWith(u']')) {
        return {};
    }
    const qsizetype separator = value.indexOf(QStringLiteral(" ["));
    if (separator <= 0 || value.indexOf(u'[') != separator + 1) {
        return {};
    }
    const QString mountPoint = value.mid(separator + 2, value.size() - separator - 3);
    return mountPoint.startsWith(u'/') ? mountPoint : QString();
}

Mount driveHolding(const QString& absolutePath, const QList<Mount>& drives) {
    const Mount* best = nullptr;
    for (const Mount& drive : drives) {
        if (isInside(absolutePath, drive.mountPoint) &&
            (best == nullptr || drive.mountPoint.size() > best->mountPoint.size())) {
            best = &drive;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    return drives.isEmpty() ? Mount{QString(), rootPath, QString(), QString()} : drives.first();
}

} // namespace toolkit
