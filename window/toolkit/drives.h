#pragma once

#include <QList>
#include <QString>

namespace toolkit {

// One entry of the mount table.
struct Mount {
    QString device;
    QString mountPoint;
    QString fileSystemType;
    QString label; // the file system's label, may be empty
};

// Whether a person would pick this mount as a drive: the root file system, a
// separate home or data partition, removable media, network shares. Pseudo and
// system file systems, snaps, overlay layers and anything under /proc, /sys,
// /dev and /run (except /run/media) are not drives.
bool isUserDrive(const Mount& mount);

bool isNetworkShare(const Mount& mount);

// The drives among the mounts, root first, then by mount point. A mount point
// mounted over keeps only its last (visible) mount. The root is always there.
QList<Mount> userDrives(const QList<Mount>& mounts);

// The drives mounted now.
QList<Mount> mountedDrives();

// A drive's value shows its name and mount point: "name [mount point]", e.g.
// "home [/home]". The name is the label, or else the last part of the mount
// point, or "root"; it never contains "[" or "]" and never starts with "/".
// A value therefore never starts with "/" the way a folder path does, and its
// first " [" always introduces the mount point.
QString driveValue(const Mount& drive);

// The mount point a drive value names, or an empty string when the text is not
// a drive value.
QString mountPointOfDriveValue(const QString& value);

// The drive holding a path: the one with the longest mount point that contains
// it. Paths are compared folder by folder, so /homework is not on /home.
// Falls back to the first drive (the root) when none matches.
Mount driveHolding(const QString& absolutePath, const QList<Mount>& drives);

} // namespace toolkit
