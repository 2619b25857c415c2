#pragma once

#include "window/toolkit/disk/delivery.h"

#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace toolkit {

class Descriptor;

// What changed in a folder since it was last asked.
struct FolderChanges {
    // The folder must be read again as a whole: the kernel lost count of the
    // changes (its queue overflowed), the folder itself was removed, moved,
    // locked or unmounted, or so many names changed at once that a reading
    // costs less than a look at each.
    bool wholeFolder = false;
    // Otherwise the names that came, went or were renamed, each once.
    QStringList names;
};

// Tells a list that the folder it shows has changed, and which names did: a
// name came, went or was renamed, or the folder itself was removed, moved,
// locked or unmounted. A burst of changes (10,000 files copied in) makes one
// signal per quiet time, so that the list looks a few times, not once per
// file.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMilliseconds = 200;
    // More names than this in one quiet time, and the folder is read again.
    static constexpr qsizetype namesWorthAReading = 1000;

    // changes: an inotify descriptor watching the folder (see FolderReader);
    // changed() is emitted as `deliver` says.
    FolderWatch(std::shared_ptr<Descriptor> changes, Delivery deliver, QObject* parent = nullptr);
    ~FolderWatch() override;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Signals again after the quiet time: for changes that came while the
    // list was busy reading.
    void changedMeanwhile();
    // The changes told since the last call, which starts afresh.
    FolderChanges takeChanges();
    // Whether changes have come that the list has not taken yet.
    bool changesToTell() const;

signals:
    void changed();

private:
    void takeEvents();
    void note(const char* name);

    std::shared_ptr<Descriptor> changes_;
    Delivery deliver_;
    QSocketNotifier wakeUp_;
    QTimer quiet_;
    FolderChanges pending_;
    QSet<QString> pendingNames_;
};

} // namespace toolkit
