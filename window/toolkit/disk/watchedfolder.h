#pragma once

#include "window/toolkit/disk/descriptor.h"

#include <QByteArray>

namespace toolkit {

// An inotify descriptor that watches a folder for its names, and the folder's
// parent for the folder's own mode: asked of the folder itself, attribute
// changes would have the kernel mark every name of it that it holds in
// memory, with the folder locked against every other lookup meanwhile (a
// fifth of a second at a million names), and then tell each file's new
// times, which change no list.
struct WatchedFolder {
    Descriptor changes;
    int folderWatch = -1;
    // -1 where the parent cannot be watched; the folder's own watch where the
    // folder is its own parent (/).
    int parentWatch = -1;
    // The folder's name in its parent, as the parent's events give it.
    QByteArray name;
};

} // namespace toolkit
