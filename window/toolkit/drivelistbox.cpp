#include "window/toolkit/drivelistbox.h"

#include "window/toolkit/drives.h"
#include "window/toolkit/folder.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace toolkit {

DriveListBox::DriveListBox(Form& form, Twips geometry, int tabIndex)
    : QComboBox(&form), diskIcon_(blankIcon(*this)), networkIcon_(diskIcon_) {
    setAccessibleName(QStringLiteral("Drive"));
    setGeometry(twipsToPixels(geometry));
    readDrives();
    setDrive(QDir::currentPath());
    connect(this, &QComboBox::activated, this, &DriveListBox::chosen);
    connect(&form, &Form::firstFrameDrawn, this, &DriveListBox::showThemeIcons);
    form.addControl(*this, tabIndex);
}

void DriveListBox::showThemeIcons() {
    diskIcon_ = themeIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon);
    networkIcon_ = themeIcon(QStringLiteral("network-workgroup"), QStyle::SP_DriveNetIcon);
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

void DriveListBox::setDrive(const QString& value) {
    const bool isDriveValue = !mountPointOfDriveValue(value).isEmpty();
    readDrives();
    const QString wanted = isDriveValue ? value : driveOf(value);
    if (findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        select(wanted);
    }
}

QString DriveListBox::driveOf(const QString& path) const {
    const QString folder = absoluteFolderPath(path);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return driveValue(driveHolding(canonical.isEmpty() ? folder : canonical, mountedDrives()));
}

void DriveListBox::showPopup() {
    readDrives();
    QComboBox::showPopup();
}

// Keeps the drive shown even when it has gone, so that the choice never changes
// behind the user's back.
void DriveListBox::readDrives() {
    const QSignalBlocker blocker(this);
    clear();
    // Each entry's data says whether it is a network share, whose icon differs.
    for (const Mount& mount : mountedDrives()) {
        const bool networkShare = isNetworkShare(mount);
        addItem(iconFor(networkShare), driveValue(mount), networkShare);
    }
    if (!drive_.isEmpty() && findText(drive_, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        addItem(iconFor(false), drive_, false);
    }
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
    if (value != drive_) {
        drive_ = value;
        emit change();
    }
}

} // namespace toolkit
