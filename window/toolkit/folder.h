#pragma once

#include "window/toolkit/result.h"

#include <QString>
#include <QStringList>

namespace toolkit {

// The names in one folder, read in one pass. Links count as what they point
// to; broken links, devices, pipes and sockets are in neither list.
struct FolderContent {
    QStringList folders;
    QStringList files;
};

// The folder's content, or why it could not be read, naming it.
Result<FolderContent> readFolder(const QString& folder);

// The absolute, cleaned form of a folder path; relative paths start at the
// process's current folder. A trailing "/" is dropped (except for the root).
QString absoluteFolderPath(const QString& folder);

// Sorts names as people expect: case-insensitively and with numbers in numeric
// order (track2 before track10), whatever the process's locale.
void sortNaturally(QStringList& names);

bool isHiddenName(const QString& name);

} // namespace toolkit
