#pragma once

#include "window/toolkit/units.h"

#include <QComboBox>
#include <QIcon>

namespace toolkit {

class Form;
class MountTable;

// The mounted volumes a person would pick, each shown as its drive value
// (see driveValue() in toolkit/disk/drives.h): "name [mount point]". The list
// follows the mount table as drives come and go, without asking any of them
// anything. At start it shows the drive holding the process's current folder.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    DriveListBox(Form& form, Twips geometry, int tabIndex);

    QString drive() const;
    // Accepts a drive value or any absolute path, which selects the drive
    // holding it. Emits no change(); an unknown drive value is ignored.
    void setDrive(const QString& value);
    // The drive value of the drive holding a path, judged by the path alone.
    QString driveOf(const QString& path) const;

signals:
    // The user chose another drive.
    void change();

private:
    void showDrives();
    void select(const QString& value);
    void chosen();
    void showThemeIcons();
    QIcon iconFor(bool networkShare) const;

    MountTable& mounts_;
    QString drive_;
    QIcon diskIcon_;
    QIcon networkIcon_;
};

} // namespace toolkit
