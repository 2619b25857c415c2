/*
 * Checks how mounts become the drives a user can pick, and how those are named and found again.
 * parseMountInfo turns the kernel's text into Mount values, userDrives filters and sorts them,
 * with isUserDrive judging a single mount, and driveHolding picks the drive for a path. driveValue
 * and mountPointOfDriveValue turn a drive into text and back. Nearly everything runs on tables
 * written here; one test reads the mounts of the machine it runs on.
 */
#include "window/toolkit/disk/drives.h"

#include <gtest/gtest.h>

namespace {

using toolkit::Mount;

// A mount and whether it should count as a drive. Both filter tests below use the same table, one
// row by row and the other as a whole.
struct MountCase {
    const char* device;
    const char* mountPoint;
    const char* type;
    bool isDrive;
};

// The label is empty and the root is left unset, so these rows are judged by device, mount point
// and type, not as bound folders.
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

TEST(DriveFilter, ABoundFolderIsNoDriveButTheRootAlwaysIs) {
    // The last field is the folder inside the file system that is mounted. Anything but "/" marks
    // a bound folder and rules the mount out, except at "/" itself, which stays a drive even with
    // "/newroot" as its root.
    EXPECT_FALSE(toolkit::isUserDrive({"/dev/sda3", "/home/ana/Music", "ext4", {}, "/srv/music"}));
    EXPECT_FALSE(toolkit::isUserDrive({"/dev/sda2", "/etc/hosts", "ext4", {}, "/var/x/hosts"}));
    EXPECT_TRUE(toolkit::isUserDrive({"/dev/sda3", "/srv", "ext4", {}, "/"}));
    EXPECT_TRUE(toolkit::isUserDrive({"/dev/sda2", "/", "ext4", {}, "/newroot"}));
}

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
    // Eleven rows of the table are drives but ten come out, because two are mounted on "/".
    const QList<Mount> drives = toolkit::userDrives(table);
    QStringList mountPoints;
    for (const Mount& drive : drives) {
        mountPoints.append(drive.mountPoint);
    }
    EXPECT_EQ(mountPoints,
              (QStringList{"/", "/data", "/home", "/home/ana/remote", "/media/nas", "/media/usb",
                           "/mnt/backup", "/net/share", "/run/media/ana/STICK", "/srv/music"}));
    // The overlay stands later in the table than /dev/sda2 and so covers it; the earlier mount can
    // no longer be reached by its path.
    EXPECT_EQ(drives.first().device, QStringLiteral("overlay"));
}

// Lines as the kernel writes them in /proc/self/mountinfo.
TEST(MountInfo, ReadsTheKernelsLinesWithTheirEscapes) {
    // The number of fields before the lone dash varies: line one has "shared:1", the second none,
    // the third two. Type and device can therefore be found only from the dash on. The escapes are
    // octal: 040 is a blank, 011 a tab and 134 a backslash.
    const QByteArray table =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
        "40 22 8:17 / /media/ana/My\\040Disk rw shared:7 master:2 - vfat /dev/sdb1 rw,utf8\n"
        "41 22 8:3 /srv/music /home/ana/Music rw - ext4 /dev/sda3 rw\n"
        "42 22 0:33 /@home /home rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
        "43 22 0:33 /@home/ana/Music /mnt/music rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
        "44 22 0:34 / /net/nas rw - cifs //nas/music rw\n"
        "45 22 0:35 / /media/tab\\011and\\134back rw - fuse.sshfs ana@host: rw\n"
        "malformed line\n";
    const QList<Mount> mounts = toolkit::parseMountInfo(table);
    // Nine lines go in; the malformed one is dropped without losing the rest.
    ASSERT_EQ(mounts.size(), 8);
    // On btrfs the root is told relative to the mounted subvolume: with subvol=/@home, "/@home"
    // becomes "/" and "/@home/ana/Music" becomes "/ana/Music". Without that step /home would look
    // like a bound folder.
    const Mount expected[] = {
        {"/dev/sda2", "/", "ext4", {}, "/"},
        {"proc", "/proc", "proc", {}, "/"},
        {"/dev/sdb1", "/media/ana/My Disk", "vfat", {}, "/"},
        {"/dev/sda3", "/home/ana/Music", "ext4", {}, "/srv/music"},
        {"/dev/nvme0n1p2", "/home", "btrfs", {}, "/"},
        {"/dev/nvme0n1p2", "/mnt/music", "btrfs", {}, "/ana/Music"},
        {"//nas/music", "/net/nas", "cifs", {}, "/"},
        {"ana@host:", "/media/tab\tand\\back", "fuse.sshfs", {}, "/"},
    };
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i], expected[i])
            << "line " << i + 1 << ": " << mounts[i].mountPoint.toStdString() << " from "
            << mounts[i].root.toStdString();
    }
    QStringList drives;
    for (const Mount& drive : toolkit::userDrives(mounts)) {
        drives.append(drive.mountPoint);
    }
    // Three of the eight mounts fall away: /proc by its type, /home/ana/Music and /mnt/music by
    // their roots.
    EXPECT_EQ(drives, (QStringList{"/", "/home", "/media/ana/My Disk", "/media/tab\tand\\back",
                                   "/net/nas"}))
        << "bound folders are no drives; a whole btrfs subvolume is one";
}

TEST(MountInfo, DrivesSortNaturally) {
    QList<Mount> mounts;
    // The points are out of order, with one capital letter: 10 belongs between 2 and 100 by value,
    // and M10 must not leave its place because of its case.
    for (const char* point : {"/mnt/m100", "/mnt/m2", "/", "/mnt/M10", "/mnt/m1", "/data"}) {
        mounts.append(Mount{"/dev/x", QString::fromLatin1(point), "ext4", {}});
    }
    QStringList drives;
    for (const Mount& drive : toolkit::userDrives(mounts)) {
        drives.append(drive.mountPoint);
    }
    EXPECT_EQ(drives, (QStringList{"/", "/data", "/mnt/m1", "/mnt/m2", "/mnt/M10", "/mnt/m100"}));
}

TEST(MountInfo, TheDrivesMountedNowIncludeTheRoot) {
    // Reads the real mounts, which differ between machines, so nothing beyond the root in first
    // place can be expected.
    const QList<Mount> drives = toolkit::mountedDrives();
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_EQ(drives.first().mountPoint, QStringLiteral("/"));
}

TEST(DriveFilter, KeepsTheRootWhenTheTableHasNone) {
    // proc is filtered out and the table has no "/", yet two drives result: the root is added in
    // front of /media/usb.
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
    // Without a label the name is the last part of the mount point, or "root" for "/". Slashes and
    // brackets are dropped from the name, so "/weird [label]" gives "weird label", but the mount
    // point keeps its own: "My Disk [/media/ana/My [Disk]]" still reads back as /media/ana/My
    // [Disk].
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
    // A value needs a name, then a path from "/" within closed brackets. "/media/x [/y]" would
    // have that form, but it starts with a slash and is a folder's path; names without slashes
    // keep the two apart.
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
    // The match is by whole path parts: "/homework" begins with "/home" as text but lies on "/",
    // as "/media/usb2" does. "/home/ana/Music" lies under both "/" and "/home", and the longer one
    // wins.
    for (const Case c : {Case{"/", "/"}, Case{"/home", "/home"}, Case{"/home/ana/Music", "/home"},
                         Case{"/homework", "/"}, Case{"/media/usb/a", "/media/usb"},
                         Case{"/media/usb2", "/"}, Case{"/tmp/x", "/"}}) {
        EXPECT_EQ(toolkit::driveHolding(QString::fromUtf8(c.path), drives).mountPoint,
                  QString::fromUtf8(c.mountPoint))
            << c.path;
    }
}

} // namespace
