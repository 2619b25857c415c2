#include "toolkit/drivelistbox.h"

#include "toolkit/drives.h"
#include "toolkit/folder.h"
#include "toolkit/form.h"
#include "toolkit/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <exception>

namespace toolkit {

DriveListBox::DriveListBox(Form& form, Twips geometry, int tabIndex) : QComboBox(&form) {
    setAccessibleName(QStringLiteral("Drive"));
    setGeometry(twipsToPixels(geometry));
    readDrives();
    setDrive(QDir::currentPath());
    connect(this, &QComboBox::activated, this, &DriveListBox::chosen);
    form.addControl(*this, tabIndex);
}

QString DriveListBox::drive() const {
    return m_drive;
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
    try {
        readDrives();
    } catch (const std::exception& e) {
        qWarning("Cannot read the list of drives: %s", e.what());
    }
    QComboBox::showPopup();
}

// Keeps the drive shown even when it has gone, so that the choice never changes
// behind the user's back.
void DriveListBox::readDrives() {
    const QSignalBlocker blocker(this);
    const QIcon diskIcon = themeIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon);
    const QIcon networkIcon =
        themeIcon(QStringLiteral("network-workgroup"), QStyle::SP_DriveNetIcon);
    clear();
    for (const Mount& mount : mountedDrives()) {
        addItem(isNetworkShare(mount) ? networkIcon : diskIcon, driveValue(mount));
    }
    if (!m_drive.isEmpty() && findText(m_drive, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        addItem(diskIcon, m_drive);
    }
    select(m_drive);
}

void DriveListBox::select(const QString& value) {
    const QSignalBlocker blocker(this);
    const int index = findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        m_drive = value;
    }
}

void DriveListBox::chosen() {
    const QString value = currentText();
    if (value != m_drive) {
        m_drive = value;
        emit change();
    }
}

} // namespace toolkit
