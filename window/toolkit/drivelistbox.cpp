/*
 * Fills a combo box with the mount table's drives and fills it anew whenever the table changes.
 * drive_ holds the choice apart from the entries, which lets it outlive each refill. Changes made
 * by the program run with signals blocked; only the user's activation leads to chosen() and from
 * there to change().
 */
#include "window/toolkit/drivelistbox.h"

#include "window/toolkit/disk/drives.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"
#include "window/toolkit/turns.h"

#include <QSignalBlocker>
#include <algorithm>

namespace toolkit {

// networkIcon_ copies diskIcon_, so it has to stay declared after it.
DriveListBox::DriveListBox(Form& form, Twips geometry, int tabIndex)
    : QComboBox(&form), mounts_(MountTable::of(form, takeTurn)), diskIcon_(blankIcon(*this)),
      networkIcon_(diskIcon_) {
    setAccessibleName(QStringLiteral("Drive"));
    setGeometry(twipsToPixels(geometry));
    showDrives();
    setDrive(currentFolder());
    connect(this, &QComboBox::activated, this, [this] { takeTurn(*this, [this] { chosen(); }); });
    connect(&mounts_, &MountTable::changed, this, &DriveListBox::showDrives);
    connect(&form, &Form::firstFrameDrawn, this, &DriveListBox::showThemeIcons);
    form.addControl(*this, tabIndex);
}

void DriveListBox::showThemeIcons() {
    diskIcon_ = themeIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon);
    networkIcon_ = themeIcon(QStringLiteral("network-workgroup"), QStyle::SP_DriveNetIcon);
    // Rows already listed read their kind back from the item data that showDrives() stored; rows
    // added later get the new icons through iconFor().
    for (int row = 0; row < count(); ++row) {
        setItemIcon(row, iconFor(itemData(row).toBool()));
    }
}

QIcon DriveListBox::iconFor(bool networkShare) const {
    return networkShare ? networkIcon_ : diskIcon_;
}

QString DriveListBox::drive() const {
    return drive_;
}

// "home [/home]" is taken as it stands, while a path such as "/home/x" is first turned into the
// value of the drive holding it. A value that is neither mounted nor listed leaves drive_ as it
// was.
void DriveListBox::setDrive(const QString& value) {
    const bool isDriveValue = !mountPointOfDriveValue(value).isEmpty();
    const QString wanted = isDriveValue ? value : driveOf(value);
    const QList<Mount>& drives = mounts_.drives();
    const bool known =
        std::any_of(drives.begin(), drives.end(),
                    [&](const Mount& drive) { return driveValue(drive) == wanted; }) ||
        findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    if (known) {
        drive_ = wanted;
    }
    // A gone drive stays listed only while it is the one chosen.
    showDrives();
}

QString DriveListBox::driveOf(const QString& path) const {
    return driveValue(driveHolding(absoluteFolderPath(path), mounts_.drives()));
}

// Keeps the drive shown even when it has gone, so that the choice never changes
// behind the user's back.
void DriveListBox::showDrives() {
    // Clearing and adding entries moves the current index, which would otherwise be signalled as
    // if the choice had changed.
    const QSignalBlocker blocker(this);
    clear();
    // Each entry's data says whether it is a network share, whose icon differs.
    for (const Mount& mount : mounts_.drives()) {
        const bool networkShare = isNetworkShare(mount);
        addItem(iconFor(networkShare), driveValue(mount), networkShare);
    }
    if (!drive_.isEmpty() && findText(drive_, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        addItem(iconFor(false), drive_, false);
    }
    // The refill lost the current entry, so the kept choice is looked up again by its text.
    select(drive_);
}

void DriveListBox::select(const QString& value) {
    const QSignalBlocker blocker(this);
    const int index = findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        drive_ = value;
    }
}

void DriveListBox::chosen() {
    const QString value = currentText();
    // activated() comes even when the user picks the entry already shown, which is no change.
    if (value != drive_) {
        drive_ = value;
        emit change();
    }
}

} // namespace toolkit
