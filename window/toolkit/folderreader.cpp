/*
 * Lists a folder on a detached thread and delivers the results in the reader's own thread. Each
 * read() abandons the reading before it and gives the new one its own mailbox, through which the
 * two threads talk. The thread opens the first candidate path it can, sets up a watch, lists the
 * entries and posts each result as a queued call. A last message clears the mailbox and emits
 * finished(), after a failure too. Messages of an abandoned reading are dropped on delivery.
 */
#include "window/toolkit/folderreader.h"

#include "filenames/filenames.h"
#include "window/toolkit/descriptor.h"
#include "window/toolkit/folder.h"
#include "window/toolkit/naturalorder.h"

#include <QHash>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace toolkit {

EntryKind kindOf(int folderDescriptor, const dirent& entry) {
    switch (entry.d_type) {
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
    struct stat target {};
    // Without flags fstatat() follows links: a link to a folder counts as a folder, while a broken
    // link fails here and counts as other.
    if (fstatat(folderDescriptor, entry.d_name, &target, 0) != 0) {
        return EntryKind::other;
    }
    if (S_ISDIR(target.st_mode)) {
        return EntryKind::folder;
    }
    return S_ISREG(target.st_mode) ? EntryKind::file : EntryKind::other;
}

bool isDotOrDotDot(const char* name) {
    // The tests run left to right and stop at the terminator, so a short name is not read past its
    // end. Both "..." and ".a" give false.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Between a reading's thread and its reader. The thread drops its messages
// here; each reaches the reader in the reader's own thread, unless the reader
// has abandoned the reading (or gone) by then.
class FolderReader::Mailbox : public std::enable_shared_from_this<Mailbox> {
public:
    explicit Mailbox(FolderReader& reader) : reader_(&reader) {}

    // Relaxed order is enough: this only lets the thread stop early, while reader(), under the
    // lock, decides what is delivered.
    bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

    void abandon() {
        const std::lock_guard<std::mutex> lock(mutex_);
        reader_ = nullptr;
        abandoned_ = true;
    }

    void post(std::function<void(FolderReader&)> message) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (reader_ == nullptr) {
            return;
        }
        // The reader cannot go while the lock is held (it abandons first),
        // and Qt drops what was posted to an object that has gone.
        QMetaObject::invokeMethod(
            reader_,
            [self = shared_from_this(), message = std::move(message)] {
                // Asked again on delivery, since the reading may have been abandoned after the
                // message was queued. The lock is free again while the message runs, so a slot may
                // call read(), which locks this mailbox to abandon it.
                if (FolderReader* reader = self->reader()) {
                    message(*reader);
                }
            },
            Qt::QueuedConnection);
    }

    // The reading is over: the last message.
    void finish() {
        // The queued call keeps the mailbox alive through self, and end() only compares the
        // pointer.
        post([mailbox = this](FolderReader& reader) { reader.end(mailbox); });
    }

private:
    FolderReader* reader() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return reader_;
    }

    std::mutex mutex_;
    // Guarded by mutex_; null once the reading is abandoned.
    FolderReader* reader_;
    std::atomic<bool> abandoned_{false};
};

namespace {

using Clock = std::chrono::steady_clock;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using MailboxPointer = std::shared_ptr<FolderReader::Mailbox>;

// Changes to the names in the folder and to the folder itself.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Watched through the open folder rather than its path, which another lookup
// in a slow file system would have to find again.
std::shared_ptr<Descriptor> watchFolder(int folder, const QByteArray& path) {
    auto changes = std::make_shared<Descriptor>(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Having no watch is not a failure: the folder is still reported as opened, with null changes,
    // and listed.
    if (!changes->isOpen()) {
        return nullptr;
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(folder);
    // The path is the fallback, for instance where /proc is not mounted.
    if (inotify_add_watch(changes->get(), byDescriptor.c_str(), watchedEvents) < 0 &&
        inotify_add_watch(changes->get(), path.constData(), watchedEvents) < 0) {
        return nullptr;
    }
    return changes;
}

// Gives the new row of each shown name, or -1 if it is gone: shown a, b, c against names a, c, d
// gives 0, -1, 1. The hash spares a search of all names for each shown one.
std::vector<int> rowsByName(const QStringList& shown, const QStringList& names) {
    QHash<QString, int> rows;
    rows.reserve(names.size());
    for (qsizetype row = 0; row < names.size(); ++row) {
        rows.insert(names.at(row), static_cast<int>(row));
    }
    std::vector<int> movedTo;
    movedTo.reserve(static_cast<std::size_t>(shown.size()));
    for (const QString& name : shown) {
        movedTo.push_back(rows.value(name, -1));
    }
    return movedTo;
}

// This does not end the reading; finish() must still follow.
void fail(const MailboxPointer& mailbox, const QString& reason) {
    mailbox->post([reason](FolderReader& reader) { emit reader.failed(reason); });
}

// One reading, from opening to the last listing. Once the thread runs, it alone uses these
// members, so they need no lock; messages carry their own copies.
class Reading {
public:
    Reading(MailboxPointer mailbox, ReadRequest request)
        : mailbox_(std::move(mailbox)), request_(std::move(request)) {}

    void run() {
        if (open()) {
            list();
        }
        mailbox_->finish();
    }

private:
    bool open() {
        // Stands as the reason when there are no candidates to try.
        int errorNumber = ENOENT;
        for (; candidate_ < request_.candidates.size(); ++candidate_) {
            path_ = filenames::encodeFileName(request_.candidates.at(candidate_));
            folder_ = Descriptor(::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder_.isOpen() || mailbox_->abandoned()) {
                break;
            }
            errorNumber = errno;
        }
        if (!folder_.isOpen()) {
            // When all have failed, candidate_ is one past the last, so with three candidates this
            // names the one at index 2. With none, value() gives an empty name instead of reading
            // out of range.
            fail(mailbox_, cannotOpen(request_.candidates.value(candidate_ - 1), errorNumber));
            return false;
        }
        // A mere test that succeeds ends with finished() alone. If a later candidate opened
        // instead, the reading goes on in full.
        if (candidate_ == 0 && request_.onlyTestTheFirst) {
            return false;
        }
        if (candidate_ > 0) {
            // Another folder than the one shown: its names start afresh.
            request_.shown.clear();
            request_.inBatches = true;
        }
        // The watch is made here, before the first entry is read, so that a name changed during
        // the listing is not missed.
        mailbox_->post([candidate = static_cast<int>(candidate_),
                        changes = watchFolder(folder_.get(), path_)](FolderReader& reader) {
            emit reader.opened(candidate, changes);
        });
        return true;
    }

    void list() {
        const std::unique_ptr<DIR, DirCloser> dir(fdopendir(folder_.get()));
        if (!dir) {
            fail(mailbox_, cannotOpen(request_.candidates.at(candidate_), errno));
            return;
        }
        // The stream now owns the descriptor and closes it. Releasing it before the check would
        // leak it when fdopendir() fails; keeping it would close it twice.
        folder_.release();
        const int descriptor = dirfd(dir.get());
        lastHandedOver_ = Clock::now();
        for (int entries = 1;; ++entries) {
            // readdir() returns null both at the end and on failure, and only errno tells them
            // apart. A broken link's fstatat() may have left it set.
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (entry == nullptr) {
                break;
            }
            // Tested at entries 256, 512 and so on, so that an abandoned reading of a large folder
            // soon stops.
            if (entries % 256 == 0 && mailbox_->abandoned()) {
                return;
            }
            if (isWanted(descriptor, *entry)) {
                pending_.append(filenames::decodeFileName(QByteArray(entry->d_name)));
            }
            // The time is looked at only after an entry has been read, so names gathered before a
            // slow readdir() wait until it returns.
            if (request_.inBatches && !pending_.isEmpty() &&
                Clock::now() - lastHandedOver_ >=
                    std::chrono::milliseconds(FolderReader::batchMilliseconds)) {
                handOver(false);
            }
        }
        if (errno != 0) {
            fail(mailbox_, cannotOpen(request_.candidates.at(candidate_), errno));
            return;
        }
        // Sent even with nothing pending: an empty folder too needs its complete listing.
        handOver(true);
    }

    bool isWanted(int descriptor, const dirent& entry) const {
        // The name is judged first, as kindOf() may need a system call.
        if (isDotOrDotDot(entry.d_name) || (!request_.withHidden && entry.d_name[0] == '.')) {
            return false;
        }
        return kindOf(descriptor, entry) == request_.wanted;
    }

    void handOver(bool complete) {
        std::vector<int> movedTo = order_.add(std::move(pending_));
        // A list that was moved from has no promised content, so it is emptied for the next batch.
        pending_ = QStringList();
        Listing listing{order_.names(), std::move(movedTo), complete};
        // The first listing replaces rows shown before this reading, which order_ has not seen, so
        // their moves are worked out by name.
        if (first_ && !request_.shown.isEmpty()) {
            listing.rowsMovedTo = rowsByName(request_.shown, listing.names);
        }
        first_ = false;
        lastHandedOver_ = Clock::now();
        mailbox_->post(
            [listing = std::move(listing)](FolderReader& reader) { emit reader.listed(listing); });
    }

    MailboxPointer mailbox_;
    ReadRequest request_;
    qsizetype candidate_ = 0;
    QByteArray path_;
    Descriptor folder_;
    NaturalOrder order_;
    QStringList pending_;
    bool first_ = true;
    Clock::time_point lastHandedOver_;
};

} // namespace

FolderReader::FolderReader(QObject* parent) : QObject(parent) {}

FolderReader::~FolderReader() {
    // Does not wait for the thread, which keeps its own share of the mailbox and finds no reader
    // there.
    abandon();
}

void FolderReader::read(ReadRequest request) {
    abandon();
    mailbox_ = std::make_shared<Mailbox>(*this);
    try {
        // Detached, so that a thread held up by a slow file system blocks neither the next read()
        // nor the destructor.
        std::thread([reading = std::make_shared<Reading>(mailbox_, std::move(request))] {
            reading->run();
        }).detach();
    } catch (const std::system_error& error) {
        // No thread to be had: the request fails as a read would.
        fail(mailbox_, QString::fromLocal8Bit(error.what()));
        // Both messages are queued, so failed() and finished() come after read() has returned, as
        // they do from a thread.
        mailbox_->finish();
    }
}

void FolderReader::abandon() {
    if (mailbox_) {
        mailbox_->abandon();
        mailbox_.reset();
    }
}

void FolderReader::end(const Mailbox* mailbox) {
    if (mailbox == mailbox_.get()) {
        // Cleared before the signal, so that a slot may start the next reading without its new
        // mailbox being reset here.
        mailbox_.reset();
        emit finished();
    }
}

} // namespace toolkit
