/*
 * Sorts a folder's entries into folder, file or other, asking the file system only where the type
 * that came with the name does not settle it.
 */
#include "window/toolkit/disk/entrykind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace toolkit {

EntryKind kindOf(int folderDescriptor, unsigned char type, const char* name) {
    switch (type) {
    case DT_DIR:
        return EntryKind::folder;
    case DT_REG:
        return EntryKind::file;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::other;
    }
    // The name is looked up from folderDescriptor, and flags of 0 follow a link to its target.
    struct stat target {};
    if (fstatat(folderDescriptor, name, &target, 0) != 0) {
        return EntryKind::other;
    }
    if (S_ISDIR(target.st_mode)) {
        return EntryKind::folder;
    }
    return S_ISREG(target.st_mode) ? EntryKind::file : EntryKind::other;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace toolkit
