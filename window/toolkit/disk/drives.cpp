#include "window/toolkit/disk/drives.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/descriptor.h"
#include "window/toolkit/disk/folder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <libmount.h>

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

struct TableUnref {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorFree {
    void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};
struct StreamClose {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the stream's one owner closes it.
    void operator()(FILE* stream) const { fclose(stream); }
};
using Table = std::unique_ptr<libmnt_table, TableUnref>;
using Iterator = std::unique_ptr<libmnt_iter, IteratorFree>;
using Stream = std::unique_ptr<FILE, StreamClose>;

const char* const mountInfoPath = "/proc/self/mountinfo";

// libmount gives a field the mount table leaves out as a null.
QString pathField(const char* field) {
    return field == nullptr ? QString() : filenames::decodeFileName(QByteArray(field));
}

// A btrfs subvolume mounted whole shows the subvolume as the mounted folder;
// what is mounted is a folder only below it.
QString rootInsideFileSystem(libmnt_fs* fs) {
    QString root = pathField(mnt_fs_get_root(fs));
    char* value = nullptr;
    size_t size = 0;
    if (qstrcmp(mnt_fs_get_fstype(fs), "btrfs") != 0 ||
        mnt_optstr_get_option(mnt_fs_get_fs_options(fs), "subvol", &value, &size) != 0) {
        return root;
    }
    const QString subvolume = filenames::decodeFileName(QByteArray(value, qsizetype(size)));
    if (root == subvolume) {
        return rootPath;
    }
    return isInside(root, subvolume) ? root.mid(subvolume.size()) : root;
}

QList<Mount> mountsOf(libmnt_table* table) {
    QList<Mount> mounts;
    const Iterator iterator(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs* fs = nullptr;
    while (iterator && mnt_table_next_fs(table, iterator.get(), &fs) == 0) {
        mounts.append(Mount{pathField(mnt_fs_get_source(fs)), pathField(mnt_fs_get_target(fs)),
                            QString::fromLatin1(mnt_fs_get_fstype(fs)), QString(),
                            rootInsideFileSystem(fs)});
    }
    return mounts;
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

// The kernel's table as text, kept to tell a wake-up that changed the table
// from one that left it as it was.
QByteArray mountInfoText() {
    QFile table(QString::fromLatin1(mountInfoPath));
    return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

QList<Mount> drivesOf(const QByteArray& lines) {
    return withLabels(userDrives(parseMountInfo(lines)));
}

// Whether the monitor saw a change since it was last asked. What it saw
// stays until it is taken, waking the event loop again and again.
bool takeChanges(libmnt_monitor* monitor) {
    bool changed = false;
    while (mnt_monitor_next_change(monitor, nullptr, nullptr) == 0) {
        changed = true;
    }
    return changed;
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
    QByteArray text = table;
    const Stream stream(fmemopen(text.data(), size_t(text.size()), "r"));
    const Table parsed(mnt_new_table());
    // libmount takes the name for the kernel's table, whose path it resolves
    // in /proc alone; any other name it would look up from the current folder.
    if (!stream || !parsed ||
        mnt_table_parse_stream(parsed.get(), stream.get(), mountInfoPath) != 0) {
        return {};
    }
    return mountsOf(parsed.get());
}

QList<Mount> mountedDrives() {
    return drivesOf(mountInfoText());
}

void MountTable::MonitorRelease::operator()(libmnt_monitor* monitor) const {
    mnt_unref_monitor(monitor);
}

// A monitor of the kernel's mount table alone: the one of mounts made by
// mount(8) in /run/mount, which the kernel's covers, is not asked for.
MountTable::Monitor MountTable::kernelMonitor() {
    Monitor monitor(mnt_new_monitor());
    if (!monitor || mnt_monitor_enable_kernel(monitor.get(), 1) != 0 ||
        mnt_monitor_get_fd(monitor.get()) < 0) {
        return nullptr;
    }
    return monitor;
}

// The monitor watches before the table is read, so that no change falls between.
MountTable::MountTable(Delivery deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), monitor_(kernelMonitor()),
      lines_(mountInfoText()), drives_(drivesOf(lines_)) {
    if (monitor_) {
        wakeUp_ = std::make_unique<QSocketNotifier>(mnt_monitor_get_fd(monitor_.get()),
                                                    QSocketNotifier::Read);
        connect(wakeUp_.get(), &QSocketNotifier::activated, this, [this] {
            if (takeChanges(monitor_.get())) {
                deliver_(*this, [this] { readAgain(); });
            }
        });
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
    QByteArray lines = mountInfoText();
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
