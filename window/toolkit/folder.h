#pragma once

#include <QString>
#include <QStringList>

namespace toolkit {

// The names in one folder, read in one pass. Links count as what they point
// to; broken links, devices, pipes and sockets are in neither list.
struct FolderContent {
    QStringList folders;
    QStringList files;
};

struct FolderReading {
    FolderContent content;
    // Empty on success, else why the folder could not be read, naming it:
    // "Cannot open the folder /x: Permission denied".
    QString error;

    bool ok() const { return error.isEmpty(); }
};

FolderReading readFolder(const QString& folder);

// The absolute, cleaned form of a folder path; relative paths start at the
// process's current folder. A trailing "/" is dropped (except for the root).
QString absoluteFolderPath(const QString& folder);

// Sorts names as people expect: case-insensitively and with numbers in numeric
// order (track2 before track10), whatever the process's locale.
void sortNaturally(QStringList& names);

bool isHiddenName(const QString& name);

} // namespace toolkit
