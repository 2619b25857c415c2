#include "window/browsing.h"

#include "window/form1.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/msgbox.h"

namespace window {

playback::Selection splitAtFirstDot(const QString& fileName) {
    const qsizetype dot = fileName.indexOf(u'.');
    if (dot < 0) {
        return {fileName, QString()};
    }
    return {fileName.left(dot), fileName.mid(dot)};
}

void Form1::drive1Change() {
    reportFailure(Dir1.setPath(Drive1.drive()));
}

void Form1::dir1Change() {
    const toolkit::Result<QString> moved = File1.setPath(Dir1.path());
    emit choiceChanged();
    reportFailure(moved);
}

// The folder list left a folder it could no longer read (removed, locked or
// unmounted) for the nearest one above it; that may lie on another drive.
void Form1::dir1LeftUnreadable() {
    Drive1.setDrive(Dir1.path());
}

// The box shows the name as the list does (see toolkit::shownName): a byte
// that is not UTF-8 the same way in both. What plays is the exact name.
void Form1::file1Click() {
    chosen_ = splitAtFirstDot(File1.fileName());
    Text1.setText(toolkit::shownName(chosen_.imefajla + chosen_.ekstenzijafajla));
    emit choiceChanged();
}

void Form1::showListError(const QString& message) {
    toolkit::msgBox(message, toolkit::MsgBoxStyle::critical);
}

void Form1::reportFailure(const toolkit::Result<QString>& result) {
    if (!result.ok()) {
        showListError(result.reason());
    }
}

// The folder shown may have been removed, unmounted or locked since it was
// read, and a failed Play may be how the user learns it: the folder list tries
// it once and, if it cannot be opened, moves up to the nearest folder that
// can; the file list and the drive list follow it.
void Form1::leaveUnreadableFolder() {
    Dir1.leaveIfUnreadable();
}

} // namespace window
