#include "window/toolkit/disk/folderreader.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/background.h"
#include "window/toolkit/disk/descriptor.h"
#include "window/toolkit/disk/entrykind.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/disk/freedmemory.h"
#include "window/toolkit/disk/naturalorder.h"

#include <QHash>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {

// Between a reading's thread and its reader. The thread drops its messages
// here; each reaches the reader in the reader's own thread, unless the reader
// has abandoned the reading (or gone) by then.
class FolderReader::Mailbox : public std::enable_shared_from_this<Mailbox> {
public:
    explicit Mailbox(FolderReader& reader) : reader_(&reader) {}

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
        // and Qt drops what was posted to an object that has gone. The
        // reader's delivery may keep it a while (the window keeps it for a
        // turn of its own), so whether the reading is still wanted is asked
        // when it runs.
        QMetaObject::invokeMethod(
            reader_,
            [self = shared_from_this(), message = std::move(message)] {
                if (FolderReader* reader = self->reader()) {
                    reader->deliver_(*reader, [self, message] {
                        if (FolderReader* stillWanted = self->reader()) {
                            message(*stillWanted);
                        }
                    });
                }
            },
            Qt::QueuedConnection);
    }

    // The reading is over: the last message.
    void finish() {
        post([mailbox = this](FolderReader& reader) { reader.end(mailbox); });
    }

private:
    FolderReader* reader() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return reader_;
    }

    std::mutex mutex_;
    FolderReader* reader_;
    std::atomic<bool> abandoned_{false};
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int backgroundNice = 10;

using MailboxPointer = std::shared_ptr<FolderReader::Mailbox>;

// Changes to the names in the folder and to the folder itself.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Watched through the open folder rather than its path, which another lookup
// in a slow file system would have to find again.
std::shared_ptr<Descriptor> watchFolder(int folder, const QByteArray& path) {
    auto changes = std::make_shared<Descriptor>(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!changes->isOpen()) {
        return nullptr;
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(folder);
    if (inotify_add_watch(changes->get(), byDescriptor.c_str(), watchedEvents) < 0 &&
        inotify_add_watch(changes->get(), path.constData(), watchedEvents) < 0) {
        return nullptr;
    }
    return changes;
}

std::vector<int> rowsByName(const PackedNames& shown, const PackedNames& names) {
    QHash<QStringView, int> rows;
    rows.reserve(names.size());
    for (qsizetype row = 0; row < names.size(); ++row) {
        rows.insert(names.at(row), static_cast<int>(row));
    }
    std::vector<int> movedTo;
    movedTo.reserve(static_cast<std::size_t>(shown.size()));
    for (qsizetype row = 0; row < shown.size(); ++row) {
        movedTo.push_back(rows.value(shown.at(row), -1));
    }
    return movedTo;
}

bool holdsNames(const SharedNames& names) {
    return names && !names->isEmpty();
}

void fail(const MailboxPointer& mailbox, const QString& reason) {
    mailbox->post([reason](FolderReader& reader) { emit reader.failed(reason); });
}

// False when no thread was to be had: the request then fails as a read
// would. The thread is a detached one (background.h): a reading waits for
// good in a file system that does not answer, and nothing can end it.
bool inAThreadOfItsOwn(const MailboxPointer& mailbox, std::function<void()> work) {
    if (startInTheBackground(std::move(work))) {
        return true;
    }
    fail(mailbox, QString::fromLocal8Bit(std::strerror(EAGAIN)));
    mailbox->finish();
    return false;
}

FolderIdentity identityOf(int folder) {
    struct stat status {};
    if (fstat(folder, &status) != 0) {
        return {};
    }
    return {status.st_dev, status.st_ino};
}

// A name put in or taken out of a list moves the rows after it; for many
// names in a long list, a listing of the whole made here costs the window
// less.
constexpr qsizetype rowsMovedAtMost = 4'000'000;

// The names a folder's watch told of, each looked at in the folder: a few
// names that changed in a folder of many cost a look each, where reading the
// folder again would cost a look at every name and a sort of them all.
void lookAtNames(const MailboxPointer& mailbox, ReadRequest request) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNice);
    const QString& path = request.candidates.at(0);
    // Found, not opened for reading: nothing of it is read but its names'
    // kinds.
    const Descriptor folder(
        ::open(filenames::encodeFileName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        fail(mailbox, cannotOpen(path, errno));
        mailbox->finish();
        return;
    }
    QStringList came;
    QStringList went;
    for (const QString& name : request.lookAt) {
        const EntryKind kind =
            kindOf(folder.get(), DT_UNKNOWN, filenames::encodeFileName(name).constData());
        const bool wanted =
            kind == request.wanted && (request.withHidden || !name.startsWith(u'.'));
        (wanted ? came : went).append(name);
    }
    const qsizetype shownCount = request.shown ? request.shown->size() : 0;
    if ((came.size() + went.size()) * shownCount <= rowsMovedAtMost) {
        // Let go of the names first, so that the list need not copy them to
        // change them.
        request.shown.reset();
        mailbox->post([changes = NameChanges{std::move(came), std::move(went)}](
                          FolderReader& reader) { emit reader.namesChanged(changes); });
    } else {
        static const PackedNames none;
        NaturalOrder::Changed changed =
            NaturalOrder::changed(request.shown ? *request.shown : none, came, went);
        mailbox->post([listing = Listing{std::make_shared<PackedNames>(std::move(changed.names)),
                                         std::move(changed.rowsMovedTo), true}](
                          FolderReader& reader) { emit reader.listed(listing); });
    }
    mailbox->finish();
}

} // namespace

// One reading of one folder, for one list or, when the lists of a form show
// the same folder anew at the same time, for them all: the folder is read
// once, which on a share that serves one listing of a folder at a time is
// half the wait.
class FolderReading {
public:
    FolderReading(ReadRequest request, bool shared)
        : request_(std::move(request)), shared_(shared) {}

    // Adds a list to tell; false when it is too late: lists join only
    // until the first names have come, so that the reading need not keep
    // every name it read for a list that might still join.
    bool join(MailboxPointer mailbox, EntryKind wanted, bool withHidden) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!joinable_) {
            return false;
        }
        joining_.push_back(std::make_unique<Subscriber>(
            Subscriber{std::move(mailbox), wanted, withHidden, {}, {}, true, false}));
        return true;
    }

    void run() {
        // Reading is background work: on a busy machine the window's
        // thread goes first.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNice);
        takeJoiners();
        if (open()) {
            list();
        }
        end();
    }

    qsizetype namesTaken() const { return namesTaken_; }

private:
    struct Subscriber {
        MailboxPointer mailbox;
        EntryKind wanted;
        bool withHidden;
        NaturalOrder order;
        QStringList pending;
        bool first;
        bool toldOpened;

        bool wants(EntryKind kind, bool hidden) const {
            return kind == wanted && (withHidden || !hidden);
        }
    };

    struct Seen {
        EntryKind kind;
        bool hidden;
        QString name;
    };

    // True once every list that wanted the reading has gone; from then on
    // none may join. Deciding both at once matters: a list that joined just
    // after the reading had found the others gone would otherwise be told
    // that the reading ended, without a name.
    bool abandonedByAll() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!joining_.empty()) {
            return false;
        }
        const bool abandoned =
            std::all_of(subscribers_.begin(), subscribers_.end(),
                        [](const auto& subscriber) { return subscriber->mailbox->abandoned(); });
        joinable_ = joinable_ && !abandoned;
        return abandoned;
    }

    // Lists that joined get what has been read so far. Once closed, no
    // more join.
    void takeJoiners(bool close = false) {
        std::vector<std::unique_ptr<Subscriber>> joined;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            joined.swap(joining_);
            joinable_ = joinable_ && !close;
        }
        for (auto& subscriber : joined) {
            for (const Seen& seen : seen_) {
                if (subscriber->wants(seen.kind, seen.hidden)) {
                    subscriber->pending.append(seen.name);
                }
            }
            if (folder_.isOpen()) {
                tellOpened(*subscriber);
            }
            subscribers_.push_back(std::move(subscriber));
        }
        if (close) {
            keepSeen_ = false;
            seen_.clear();
            seen_.shrink_to_fit();
        }
    }

    void tellOpened(Subscriber& subscriber) {
        subscriber.toldOpened = true;
        subscriber.mailbox->post([candidate = static_cast<int>(candidate_),
                                  changes = watchFolder(folder_.get(), path_),
                                  identity = identity_](FolderReader& reader) {
            emit reader.opened(candidate, changes, identity);
        });
    }

    // Whether the first candidate is still the folder the request names,
    // seen without opening it.
    bool stillTheSame() const {
        struct stat status {};
        return request_.unlessStill && !request_.candidates.isEmpty() &&
               stat(filenames::encodeFileName(request_.candidates.at(0)).constData(), &status) ==
                   0 &&
               *request_.unlessStill == FolderIdentity{status.st_dev, status.st_ino};
    }

    bool open() {
        if (stillTheSame()) {
            return false;
        }
        int errorNumber = ENOENT;
        for (; candidate_ < request_.candidates.size(); ++candidate_) {
            path_ = filenames::encodeFileName(request_.candidates.at(candidate_));
            folder_ = Descriptor(::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder_.isOpen() || abandonedByAll()) {
                break;
            }
            errorNumber = errno;
        }
        if (!folder_.isOpen()) {
            failAll(cannotOpen(request_.candidates.value(candidate_ - 1), errorNumber));
            return false;
        }
        identity_ = identityOf(folder_.get());
        if (candidate_ == 0 && request_.onlyTestTheFirst) {
            return false;
        }
        if (candidate_ > 0) {
            // Another folder than the one shown: its names start afresh.
            request_.shown.reset();
            request_.inBatches = true;
        }
        takeJoiners();
        for (auto& subscriber : subscribers_) {
            if (!subscriber->toldOpened) {
                tellOpened(*subscriber);
            }
        }
        return true;
    }

    // Names come a buffer at a time, straight from the kernel, so that what
    // has come is handed over before the next wait for the file system,
    // which on a slow share may be long.
    void list() {
        constexpr std::size_t bufferBytes = std::size_t{64} * 1024;
        const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(bufferBytes);
        lastHandedOver_ = Clock::now();
        for (;;) {
            const ssize_t got = getdents64(folder_.get(), buffer.get(), bufferBytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failAll(cannotOpen(request_.candidates.at(candidate_), errno));
                return;
            }
            takeJoiners(got == 0);
            if (got == 0 || abandonedByAll()) {
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
                take(entry->d_type, entry->d_name);
                at += entry->d_reclen;
            }
            takeJoiners(true);
            if (request_.inBatches && Clock::now() - lastHandedOver_ >= timeBetweenBatches()) {
                handOverAll(false);
            }
        }
        if (!abandonedByAll()) {
            handOverAll(true);
        }
    }

    void take(unsigned char type, const char* name) {
        if (isDotOrDotDot(name)) {
            return;
        }
        const EntryKind kind = kindOf(folder_.get(), type, name);
        if (kind == EntryKind::other) {
            return;
        }
        ++namesTaken_;
        Seen seen{kind, name[0] == '.', filenames::decodeFileName(QByteArray(name))};
        for (auto& subscriber : subscribers_) {
            if (subscriber->wants(seen.kind, seen.hidden)) {
                subscriber->pending.append(seen.name);
            }
        }
        if (keepSeen_) {
            seen_.push_back(std::move(seen));
        }
    }

    // Each batch hands over every name so far, so a long list's batches
    // come further apart: handing over takes at most a fifth of the time.
    Clock::duration timeBetweenBatches() const {
        return std::max<Clock::duration>(std::chrono::milliseconds(FolderReader::batchMilliseconds),
                                         4 * lastHandOverTook_);
    }

    void handOverAll(bool complete) {
        const Clock::time_point start = Clock::now();
        for (auto& subscriber : subscribers_) {
            if (!subscriber->mailbox->abandoned() && (complete || !subscriber->pending.isEmpty())) {
                handOver(*subscriber, complete);
            }
        }
        lastHandedOver_ = Clock::now();
        lastHandOverTook_ = lastHandedOver_ - start;
    }

    void handOver(Subscriber& subscriber, bool complete) {
        std::vector<int> movedTo = subscriber.order.add(std::move(subscriber.pending));
        subscriber.pending = QStringList();
        Listing listing{std::make_shared<PackedNames>(subscriber.order.names()), std::move(movedTo),
                        complete};
        if (subscriber.first && holdsNames(request_.shown)) {
            listing.rowsMovedTo = rowsByName(*request_.shown, *listing.names);
        }
        subscriber.first = false;
        subscriber.mailbox->post(
            [listing = std::move(listing)](FolderReader& reader) { emit reader.listed(listing); });
    }

    void failAll(const QString& reason) {
        takeJoiners(true);
        for (auto& subscriber : subscribers_) {
            fail(subscriber->mailbox, reason);
        }
    }

    void end() {
        takeJoiners(true);
        for (auto& subscriber : subscribers_) {
            subscriber->mailbox->finish();
        }
    }

    ReadRequest request_;
    const bool shared_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Subscriber>> joining_; // under mutex_
    bool joinable_ = true;                             // under mutex_
    // Of the reading's thread alone.
    std::vector<std::unique_ptr<Subscriber>> subscribers_;
    std::vector<Seen> seen_;
    bool keepSeen_ = shared_;
    qsizetype candidate_ = 0;
    QByteArray path_;
    Descriptor folder_;
    FolderIdentity identity_;
    Clock::time_point lastHandedOver_;
    Clock::duration lastHandOverTook_{};
    qsizetype namesTaken_ = 0;
};

FolderReadings& FolderReadings::of(QObject& owner) {
    auto* readings = owner.findChild<FolderReadings*>(QString(), Qt::FindDirectChildrenOnly);
    if (readings == nullptr) {
        // Owned by its parent, as Qt's objects are.
        readings = std::make_unique<FolderReadings>(&owner).release();
    }
    return *readings;
}

std::shared_ptr<FolderReading> FolderReadings::underWay(const QString& folder) const {
    return underWay_.value(folder).lock();
}

void FolderReadings::add(const QString& folder, const std::shared_ptr<FolderReading>& reading) {
    underWay_.removeIf([](const auto& entry) { return entry.value().expired(); });
    underWay_.insert(folder, reading);
}

FolderReader::FolderReader(Delivery deliver, FolderReadings* shared, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), shared_(shared) {}

FolderReader::~FolderReader() {
    abandon();
}

void FolderReader::read(ReadRequest request) {
    abandon();
    mailbox_ = std::make_shared<Mailbox>(*this);
    if (!request.lookAt.isEmpty()) {
        inAThreadOfItsOwn(mailbox_, [mailbox = mailbox_, request = std::move(request)]() mutable {
            lookAtNames(mailbox, std::move(request));
        });
        return;
    }
    // Only a folder shown anew: a folder read again maps the rows of names
    // this list alone shows.
    const bool shareable = shared_ != nullptr && request.candidates.size() == 1 &&
                           request.inBatches && !holdsNames(request.shown) &&
                           !request.onlyTestTheFirst;
    const QString folder = request.candidates.value(0);
    if (shareable) {
        if (const auto reading = shared_->underWay(folder);
            reading && reading->join(mailbox_, request.wanted, request.withHidden)) {
            return;
        }
    }
    const EntryKind wanted = request.wanted;
    const bool withHidden = request.withHidden;
    auto reading = std::make_shared<FolderReading>(std::move(request), shareable);
    reading->join(mailbox_, wanted, withHidden);
    const auto readAndTidy = [reading]() mutable {
        reading->run();
        const bool many = reading->namesTaken() >= namesWorthGivingBack;
        reading.reset();
        if (many) {
            giveBackFreedMemoryHere();
        }
    };
    if (inAThreadOfItsOwn(mailbox_, readAndTidy) && shareable) {
        shared_->add(folder, reading);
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
        mailbox_.reset();
        emit finished();
    }
}

} // namespace toolkit
