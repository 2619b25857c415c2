/*
 * Reads a folder synchronously with opendir and readdir and sorts its entry names into folders and
 * files. An errno from opening or reading becomes a failed result, and names gathered before a
 * read error are dropped.
 */
#include "tests/support/folder_content.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/descriptor.h"
#include "window/toolkit/disk/entrykind.h"
#include "window/toolkit/disk/folder.h"

#include <cerrno>
#include <dirent.h>

namespace fixtures {

namespace {

toolkit::Result<FolderContent> failure(const QString& folder, int errorNumber) {
    return toolkit::Result<FolderContent>::failure(toolkit::cannotOpen(folder, errorNumber));
}

} // namespace

toolkit::Result<FolderContent> readFolder(const QString& folder) {
    const QByteArray encoded = filenames::encodeFileName(folder);
    const toolkit::DirHandle dir(opendir(encoded.constData()));
    if (!dir) {
        return failure(folder, errno);
    }
    FolderContent content;
    // Borrowed from the open stream: dir must stay open while it is used.
    const int descriptor = dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart,
        // so whatever the previous round's calls left there must be cleared first.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            break;
        }
        if (toolkit::isDotOrDotDot(entry->d_name)) {
            continue;
        }
        const toolkit::EntryKind kind = toolkit::kindOf(descriptor, entry->d_type, entry->d_name);
        if (kind == toolkit::EntryKind::folder) {
            content.folders.append(filenames::decodeFileName(entry->d_name));
        } else if (kind == toolkit::EntryKind::file) {
            content.files.append(filenames::decodeFileName(entry->d_name));
        }
    }
    if (errno != 0) {
        return failure(folder, errno);
    }
    return content;
}

} // namespace fixtures
