#pragma once

#include "window/toolkit/disk/delivery.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

struct libmnt_monitor;

namespace toolkit {

// One entry of the mount table.
struct Mount {
    QString device;
    QString mountPoint;
    QString fileSystemType;
    QString label; // the file system's label, may be empty
    // The folder of the file system that is mounted: "/" for a whole file
    // system (or a whole btrfs subvolume), another folder for a bind mount
    // of that folder.
    QString root = QStringLiteral("/");

    friend bool operator==(const Mount&, const Mount&) = default;
};

// Whether a person would pick this mount as a drive: the root file system, a
// separate home or data partition, removable media, network shares. Pseudo and
// system file systems, snaps, overlay layers, anything under /proc, /sys, /dev
// and /run (except /run/media), and bind mounts of single folders or files
// (containers and sandboxes make hundreds of them) are not drives.
bool isUserDrive(const Mount& mount);

bool isNetworkShare(const Mount& mount);

// The drives among the mounts, root first, then by mount point in natural
// order (m2 before m10). A mount point mounted over keeps only its last
// (visible) mount. The root is always there.
QList<Mount> userDrives(const QList<Mount>& mounts);

// The mounts of a mount table in the kernel's /proc/self/mountinfo format,
// in its order, without labels, as libmount reads it.
QList<Mount> parseMountInfo(const QByteArray& table);

// The drives mounted now, from one read of /proc/self/mountinfo and the
// labels in /dev/disk/by-label. No mounted file system is asked anything, so
// a slow or hung network share cannot delay it.
QList<Mount> mountedDrives();

// The drives, kept current: the kernel wakes the table when a mount comes or
// goes, and it reads the mount table again then, and only then. The controls
// of one form share one (see of()).
class MountTable : public QObject {
    Q_OBJECT
public:
    // What changed is told as `deliver` says.
    explicit MountTable(Delivery deliver, QObject* parent = nullptr);
    ~MountTable() override;
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // The table of the controls of this form (or other owner), made on the
    // first call, delivering as that call says, and owned by it.
    static MountTable& of(QObject& owner, const Delivery& deliver);

    const QList<Mount>& drives() const { return drives_; }

signals:
    // The drives changed: one came, went, or was mounted over.
    void changed();
    // Anything in the mount table changed, also a mount that is no drive
    // (after changed(), when that changed too). A folder's path may lead to
    // another folder now: one mounted over it, or, once its own file system
    // has been unmounted lazily, the one beneath.
    void mountsChanged();

private:
    struct MonitorRelease {
        void operator()(libmnt_monitor* monitor) const;
    };
    using Monitor = std::unique_ptr<libmnt_monitor, MonitorRelease>;

    static Monitor kernelMonitor();
    void readAgain();

    Delivery deliver_;
    Monitor monitor_;
    std::unique_ptr<QSocketNotifier> wakeUp_;
    QByteArray lines_;
    QList<Mount> drives_;
};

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
