#include "window/toolkit/drives.h"

#include <gtest/gtest.h>

namespace {

using toolkit::Mount;

struct MountCase {
    const char* device;
    const char* mountPoint;
    const char* type;
    bool isDrive;
};

Mount mountOf(const MountCase& c) {
    return Mount{QString::fromUtf8(c.device), QString::fromUtf8(c.mountPoint),
                 QString::fromUtf8(c.type), QString()};
}

// A mount table as a desktop, a laptop with media and a container show it.
const MountCase mountTable[] = {
    {"/dev/sda2", "/", "ext4", true},
    {"overlay", "/", "overlay", true},
    {"/dev/sda3", "/home", "ext4", true},
    {"/dev/sdb1", "/media/usb", "vfat", true},
    {"/dev/sdc1", "/run/media/ana/STICK", "exfat", true},
    {"/dev/sdd1", "/mnt/backup", "ext4", true},
    {"server:/export/music", "/srv/music", "nfs4", true},
    {"server:/export", "/net/share", "nfs", true},
    {"//nas/music", "/media/nas", "cifs", true},
    {"ana@host:", "/home/ana/remote", "fuse.sshfs", true},
    {"/dev/sda4", "/data", "xfs", true},
    {"proc", "/proc", "proc", false},
    {"sysfs", "/sys", "sysfs", false},
    {"cgroup2", "/sys/fs/cgroup", "cgroup2", false},
    {"cgroup", "/sys/fs/cgroup/cpu", "cgroup", false},
    {"udev", "/dev", "devtmpfs", false},
    {"devpts", "/dev/pts", "devpts", false},
    {"tmpfs", "/dev/shm", "tmpfs", false},
    {"tmpfs", "/run", "tmpfs", false},
    {"tmpfs", "/run/user/1000", "tmpfs", false},
    {"tmpfs", "/tmp", "tmpfs", false},
    {"securityfs", "/sys/kernel/security", "securityfs", false},
    {"debugfs", "/sys/kernel/debug", "debugfs", false},
    {"tracefs", "/sys/kernel/tracing", "tracefs", false},
    {"pstore", "/sys/fs/pstore", "pstore", false},
    {"bpf", "/sys/fs/bpf", "bpf", false},
    {"mqueue", "/dev/mqueue", "mqueue", false},
    {"hugetlbfs", "/dev/hugepages", "hugetlbfs", false},
    {"systemd-1", "/proc/sys/fs/binfmt_misc", "autofs", false},
    {"binfmt_misc", "/proc/sys/fs/binfmt_misc", "binfmt_misc", false},
    {"configfs", "/sys/kernel/config", "configfs", false},
    {"fusectl", "/sys/fs/fuse/connections", "fusectl", false},
    {"gvfsd-fuse", "/run/user/1000/gvfs", "fuse.gvfsd-fuse", false},
    {"/dev/loop3", "/snap/core22/1033", "squashfs", false},
    {"overlay", "/var/lib/docker/overlay2/abc/merged", "overlay", false},
    {"/dev/sda1", "/boot/efi", "vfat", false},
    {"/dev/sda2", "/etc/hosts", "ext4", false},
    {"nsfs", "/run/docker/netns/x", "nsfs", false},
};

TEST(DriveFilter, KeepsWhatAPersonWouldPick) {
    for (const MountCase& c : mountTable) {
        EXPECT_EQ(toolkit::isUserDrive(mountOf(c)), c.isDrive)
            << c.device << " on " << c.mountPoint << " (" << c.type << ")";
    }
}

TEST(DriveFilter, ListsTheRootFirstAndOnlyTheVisibleMountOfAMountPoint) {
    QList<Mount> table;
    for (const MountCase& c : mountTable) {
        table.append(mountOf(c));
    }
    const QList<Mount> drives = toolkit::userDrives(table);
    QStringList mountPoints;
    for (const Mount& drive : drives) {
        mountPoints.append(drive.mountPoint);
    }
    EXPECT_EQ(mountPoints,
              (QStringList{"/", "/data", "/home", "/home/ana/remote", "/media/nas", "/media/usb",
                           "/mnt/backup", "/net/share", "/run/media/ana/STICK", "/srv/music"}));
    EXPECT_EQ(drives.first().device, QStringLiteral("overlay"));
}

TEST(DriveFilter, KeepsTheRootWhenTheTableHasNone) {
    const QList<Mount> drives = toolkit::userDrives(
        {Mount{"proc", "/proc", "proc", {}}, Mount{"/dev/sdb1", "/media/usb", "vfat", {}}});
    ASSERT_EQ(drives.size(), 2);
    EXPECT_EQ(drives.first().mountPoint, QStringLiteral("/"));
}

TEST(DriveValue, NamesTheDriveAndItsMountPointAndReadsBack) {
    struct Case {
        const char* label;
        const char* mountPoint;
        const char* value;
    };
    const Case cases[] = {
        {"", "/", "root [/]"},
        {"", "/home", "home [/home]"},
        {"STICK", "/media/usb", "STICK [/media/usb]"},
        {"/weird [label]", "/media/x", "weird label [/media/x]"},
        {"", "/media/ana/My [Disk]", "My Disk [/media/ana/My [Disk]]"},
        {"Glazba", "/run/media/ana/Ćirilica Ђ", "Glazba [/run/media/ana/Ćirilica Ђ]"},
    };
    for (const Case& c : cases) {
        const Mount drive{{}, QString::fromUtf8(c.mountPoint), {}, QString::fromUtf8(c.label)};
        const QString value = toolkit::driveValue(drive);
        EXPECT_EQ(value, QString::fromUtf8(c.value));
        EXPECT_EQ(toolkit::mountPointOfDriveValue(value), drive.mountPoint) << c.value;
    }
}

TEST(DriveValue, FolderPathsAndOtherTextAreNotDriveValues) {
    for (const char* text : {"/", "/home", "/media/x [/y]", "", "home", "[/home]", "home [home]",
                             "home [/home", "music"}) {
        EXPECT_TRUE(toolkit::mountPointOfDriveValue(QString::fromUtf8(text)).isEmpty()) << text;
    }
}

TEST(DriveHolding, IsTheLongestMountPointContainingThePath) {
    const QList<Mount> drives = {Mount{{}, "/", {}, {}}, Mount{{}, "/home", {}, {}},
                                 Mount{{}, "/media/usb", {}, {}}};
    struct Case {
        const char* path;
        const char* mountPoint;
    };
    for (const Case c : {Case{"/", "/"}, Case{"/home", "/home"}, Case{"/home/ana/Music", "/home"},
                         Case{"/homework", "/"}, Case{"/media/usb/a", "/media/usb"},
                         Case{"/media/usb2", "/"}, Case{"/tmp/x", "/"}}) {
        EXPECT_EQ(toolkit::driveHolding(QString::fromUtf8(c.path), drives).mountPoint,
                  QString::fromUtf8(c.mountPoint))
            << c.path;
    }
}

} // namespace
