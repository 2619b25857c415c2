#pragma once

#include "window/toolkit/disk/result.h"

#include <QString>
#include <QStringList>

namespace fixtures {

// The names in one folder, read in one pass. Links count as what they point
// to; broken links, devices, pipes and sockets are in neither list.
struct FolderContent {
    QStringList folders;
    QStringList files;
};

// The folder's content, or why it could not be read, naming it as the lists
// would: what the lists should come to show, read at once by the test while
// the lists read in threads of their own.
toolkit::Result<FolderContent> readFolder(const QString& folder);

} // namespace fixtures
