/*
 * Picks from the mount table the drives a person would know, and translates between a drive and
 * the text that stands for it. mountedDrives() asks Qt for the volumes and hands them to
 * userDrives(), which filters, replaces and sorts. The rest works on strings alone and does not
 * touch the disk, so a path need not exist to be placed on a drive.
 */
#include "window/toolkit/drives.h"

#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>

namespace toolkit {

namespace {

const QString rootPath = QStringLiteral("/");

// The character after the folder's name must be a slash: for "/home", position 5 is "/" in
// "/home/x" but "w" in "/homework". The root is handled apart because it ends in its own slash, so
// the next character would be a letter.
bool isInside(const QString& path, const QString& folder) {
    if (folder == rootPath) {
        return path.startsWith(u'/');
    }
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

// Types are matched whole. The fuse ones are listed singly, as other fuse mounts, such as
// fuse.sshfs, can be real drives.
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
    // Has to come before the list, whose /run would cover /run/media as well.
    if (isInside(mountPoint, QStringLiteral("/run/media"))) {
        return false;
    }
    return std::any_of(systemFolders.begin(), systemFolders.end(),
                       [&](const QString& folder) { return isInside(mountPoint, folder); });
}

// Brackets go first, since removing one can bring a slash to the front: "[/x]" becomes "x". The
// second trim takes the spaces that a removed slash leaves in front, as in "/ data".
QString withoutBrackets(QString name) {
    name.remove(u'[').remove(u']');
    name = name.trimmed();
    while (name.startsWith(u'/')) {
        name.remove(0, 1);
    }
    return name.trimmed();
}

} // namespace

bool isUserDrive(const Mount& mount) {
    // Comes before the type check, so the root counts even on a type listed as pseudo, such as a
    // container's overlay.
    if (mount.mountPoint == rootPath) {
        return true;
    }
    return !isPseudoFileSystem(mount.fileSystemType) && !isUnderSystemFolder(mount.mountPoint);
}

bool isNetworkShare(const Mount& mount) {
    static const QSet<QString> network = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("9p"),        QStringLiteral("afs"),   QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("davfs"), QStringLiteral("fuse.rclone"),
    };
    // A device of the form //server/share marks a share even when its type is not listed.
    return network.contains(mount.fileSystemType) || mount.device.startsWith(QStringLiteral("//"));
}

QList<Mount> userDrives(const QList<Mount>& mounts) {
    QList<Mount> drives;
    for (const Mount& mount : mounts) {
        if (!isUserDrive(mount)) {
            continue;
        }
        // The later mount at a point replaces the earlier one, so the mounts have to come in the
        // order they were made.
        drives.removeIf([&](const Mount& d) { return d.mountPoint == mount.mountPoint; });
        drives.append(mount);
    }
    if (std::none_of(drives.begin(), drives.end(),
                     [](const Mount& d) { return d.mountPoint == rootPath; })) {
        drives.append(Mount{QString(), rootPath, QString(), QString()});
    }
    // The root sorts before everything else. Two roots compare as equal, since a sort needs an
    // order in which nothing goes before itself.
    std::stable_sort(drives.begin(), drives.end(), [](const Mount& a, const Mount& b) {
        return a.mountPoint == rootPath ? b.mountPoint != rootPath
                                        : b.mountPoint != rootPath && a.mountPoint < b.mountPoint;
    });
    return drives;
}

QList<Mount> mountedDrives() {
    QList<Mount> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Containers bind single files such as /etc/hosts; only folders are drives.
        if (!QFileInfo(volume.rootPath()).isDir()) {
            continue;
        }
        mounts.append(Mount{QString::fromLocal8Bit(volume.device()), volume.rootPath(),
                            QString::fromLatin1(volume.fileSystemType()), volume.name()});
    }
    return userDrives(mounts);
}

// Without a label, "/media/usb" gives "usb [/media/usb]". The root has no last part either and
// becomes "root [/]".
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
    // In "home [/home]", 12 characters long, the separator is at 4 and the first "[" at 5, so 12 -
    // 4 - 3 = 5 characters from 6 on give "/home". A separator at 0 would mean an empty name. Only
    // the first "[" is checked, so the mount point may contain brackets itself.
    const qsizetype separator = value.indexOf(QStringLiteral(" ["));
    if (separator <= 0 || value.indexOf(u'[') != separator + 1) {
        return {};
    }
    const QString mountPoint = value.mid(separator + 2, value.size() - separator - 3);
    return mountPoint.startsWith(u'/') ? mountPoint : QString();
}

Mount driveHolding(const QString& absolutePath, const QList<Mount>& drives) {
    const Mount* best = nullptr;
    // Both "/" and "/home" contain "/home/x"; the longer one wins. On equal lengths the first
    // stays.
    for (const Mount& drive : drives) {
        if (isInside(absolutePath, drive.mountPoint) &&
            (best == nullptr || drive.mountPoint.size() > best->mountPoint.size())) {
            best = &drive;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    // Reached by a path that lies in no drive, such as a relative one. An empty list still gives
    // the root, so the caller always gets a mount point.
    return drives.isEmpty() ? Mount{QString(), rootPath, QString(), QString()} : drives.first();
}

} // namespace toolkit
