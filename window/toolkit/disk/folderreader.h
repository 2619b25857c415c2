#pragma once

#include "window/toolkit/disk/delivery.h"
#include "window/toolkit/disk/entrykind.h"
#include "window/toolkit/disk/packednames.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace toolkit {

class Descriptor;
class FolderReading;

// A folder's names as a list shows them, in natural order, and where the rows
// shown before went.
struct Listing {
    std::shared_ptr<PackedNames> names;
    // For each row of the names shown before, its row here, or -1 when its
    // name has gone.
    std::vector<int> rowsMovedTo;
    // Every name of the folder is here; until then more are on their way.
    bool complete = false;
};

// Which folder a path led to when it was opened. Another file system mounted
// over the path, or its own unmounted lazily (umount -l), makes it lead to
// another folder under the same name.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// Names of a folder shown that changed: those now there as the kind the list
// shows (in it or not yet), and those not (shown or not).
struct NameChanges {
    QStringList came;
    QStringList went;
};

struct ReadRequest {
    // Folders tried in this order, each with one open; the first that opens
    // is the one read.
    QStringList candidates{};
    EntryKind wanted = EntryKind::file;
    bool withHidden = true;
    // A folder newly shown: what has been read is handed over every so often
    // while the rest is read. Otherwise (the same folder read again) only the
    // whole is, so that the names shown stay until it is there.
    bool inBatches = true;
    // The names shown now, whose rows the first listing maps.
    SharedNames shown{};
    // When the first candidate opens, nothing is read: only whether it
    // opens is wanted.
    bool onlyTestTheFirst = false;
    // When the first candidate is still this folder, nothing is read.
    std::optional<FolderIdentity> unlessStill{};
    // Only these names of the first candidate are looked at, which its
    // watch said came, went or were renamed, and told as namesChanged(), or,
    // when many change in a long list, as a listing of the names shown with
    // each of them in or out as the folder now has it. Nothing is opened
    // anew to watch.
    QStringList lookAt{};
};

// The readings under way for the lists of one form, by folder, so that the
// lists that show the same folder anew at the same time share one reading.
class FolderReadings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The readings of the lists of this form (or other owner), made on the
    // first call and owned by it.
    static FolderReadings& of(QObject& owner);

    std::shared_ptr<FolderReading> underWay(const QString& folder) const;
    void add(const QString& folder, const std::shared_ptr<FolderReading>& reading);

private:
    QHash<QString, std::weak_ptr<FolderReading>> underWay_;
};

// Reads folders in background threads (background.h) and hands what it
// finds over in the thread it lives in (the window's), as `deliver` says, so
// that a folder of a million names or a file system that answers slowly, or
// never, cannot hold up the window. A new request abandons the one before:
// nothing more is heard of it, and its thread, which may wait for good in a
// file system that does not answer, is left to end alone. With
// backgroundThreadsAtMost such threads waiting, a request fails at once.
class FolderReader : public QObject {
    Q_OBJECT
public:
    // Shares readings with the other readers of `shared`, when given.
    explicit FolderReader(Delivery deliver, FolderReadings* shared = nullptr,
                          QObject* parent = nullptr);
    ~FolderReader() override;
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    void read(ReadRequest request);
    void abandon();
    bool reading() const { return mailbox_ != nullptr; }

    // The least time a batch gathers while a folder is read.
    static constexpr int batchMilliseconds = 100;

    class Mailbox;

signals:
    // The candidate at that index opened, as the folder `identity`, and is
    // being read. Changes to the folder from then on wake the inotify
    // descriptor `changes` (none when it could not be watched).
    void opened(int candidate, const std::shared_ptr<toolkit::Descriptor>& changes,
                toolkit::FolderIdentity identity);
    void listed(const toolkit::Listing& listing);
    // Of a request that looked at names (ReadRequest::lookAt).
    void namesChanged(const toolkit::NameChanges& changes);
    // No candidate could be opened, or reading the one that opened failed.
    void failed(const QString& reason);
    // The request has ended, after its last other signal.
    void finished();

private:
    friend class Mailbox;
    void end(const Mailbox* mailbox);

    Delivery deliver_;
    FolderReadings* shared_;
    std::shared_ptr<Mailbox> mailbox_;
};

} // namespace toolkit
