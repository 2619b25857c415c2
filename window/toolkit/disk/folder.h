#pragma once

#include <QString>
#include <QStringList>

namespace toolkit {

// Why a folder cannot be opened, in words for the user: "Cannot open the
// folder /x: Permission denied".
QString cannotOpen(const QString& folder, int errorNumber);

// The process's current folder, exactly as the system names it: also when it
// has been removed since (it is named as it was) and when its path is longer
// than the system takes for a path.
QString currentFolder();

// The absolute, cleaned form of a folder path; relative paths start at the
// process's current folder. A trailing "/" is dropped (except for the root).
// Judged by the text alone: no file system is asked.
QString absoluteFolderPath(const QString& folder);

// An absolute folder and each folder above it, up to the root.
QStringList folderAndParents(const QString& folder);

// Why the folder could not be opened by its path whatever the disk holds: a
// path longer than the system takes. Empty when it may be tried.
QString unusablePath(const QString& folder);

// Sorts names as people expect: case-insensitively and with numbers in numeric
// order (track2 before track10), whatever the process's locale.
void sortNaturally(QStringList& names);

bool isHiddenName(const QString& name);

// A name as the lists show it, so that it cannot deceive or break a row:
// control characters (a newline or tab), line and paragraph separators,
// bidirectional controls (an override that turns "evil" into "live") and
// invisible marks (a byte-order mark, a zero-width space) each show as "?",
// and a byte that is not UTF-8 as U+FFFD. The lists still use the exact name.
QString shownName(const QString& name);

} // namespace toolkit
