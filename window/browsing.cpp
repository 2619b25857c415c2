#include "window/browsing.h"

#include "window/form1.h"
#include "window/toolkit/folder.h"
#include "window/toolkit/msgbox.h"

#include <QDir>
#include <QScopedValueRollback>

namespace window {

namespace {

QString nearestReadableFolder(QString folder) {
    while (!toolkit::readFolder(folder).ok() && folder != QDir::rootPath()) {
        folder = QDir::cleanPath(folder + QStringLiteral("/.."));
    }
    return folder;
}

} // namespace

playback::Selection splitAtFirstDot(const QString& fileName) {
    const qsizetype dot = fileName.indexOf(u'.');
    if (dot < 0) {
        return {fileName, QString()};
    }
    return {fileName.left(dot), fileName.mid(dot)};
}

void Form1::drive1Change() {
    if (const auto shown = Dir1.setPath(Drive1.drive()); !shown.ok()) {
        showListError(shown.reason());
        // Show the drive the folder list stayed on.
        Drive1.setDrive(Drive1.driveOf(Dir1.path()));
    }
}

void Form1::dir1Change() {
    if (const auto listed = File1.setPath(Dir1.path()); !listed.ok()) {
        showListError(listed.reason());
        // Keep the two lists on the same readable folder.
        reportFailure(Dir1.setPath(File1.path()));
    }
}

void Form1::file1Click() {
    chosen_ = splitAtFirstDot(File1.fileName());
    Text1.setText(chosen_.imefajla + chosen_.ekstenzijafajla);
}

void Form1::showListError(const QString& message) {
    toolkit::msgBox(message, toolkit::MsgBoxStyle::critical);
    leaveUnreadableFolder();
}

void Form1::reportFailure(const toolkit::Result<QString>& result) {
    if (!result.ok()) {
        showListError(result.reason());
    }
}

// The folder shown may have been removed, unmounted or locked since it was
// read; the lists then move up to the nearest folder that can still be read,
// and the drive list to the drive holding it.
void Form1::leaveUnreadableFolder() {
    if (leavingUnreadableFolder_ || toolkit::readFolder(File1.path()).ok()) {
        return;
    }
    const QScopedValueRollback<bool> once(leavingUnreadableFolder_, true);
    const auto shown = Dir1.setPath(nearestReadableFolder(File1.path()));
    reportFailure(shown);
    if (shown.ok() && File1.path() != Dir1.path()) {
        reportFailure(File1.setPath(Dir1.path()));
    }
    Drive1.setDrive(Dir1.path());
}

} // namespace window
