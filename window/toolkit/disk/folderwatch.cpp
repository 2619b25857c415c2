/*
 * Drains inotify events as the descriptor becomes readable, gathers them in pending_ and announces
 * them once per quiet time. takeEvents() sorts the events, note() collects names without repeats,
 * and changedMeanwhile() starts the timer whose end sends changed() through deliver_. The signal
 * carries no data: the receiver fetches what has gathered with takeChanges().
 */
#include "window/toolkit/disk/folderwatch.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/descriptor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace toolkit {

namespace {

enum class Change { none, name, wholeFolder };

// A file's times or mode changing changes no list; the folder's own mode
// does (it may no longer be readable), as does anything else that happens
// to the folder itself, or a queue that overflowed.
Change changeOf(const inotify_event& event) {
    // An event about the folder itself has no name, so len is 0. Tested before IN_ATTRIB, or a
    // change of the folder's own mode would count as none.
    if ((event.mask & IN_Q_OVERFLOW) != 0 || event.len == 0) {
        return Change::wholeFolder;
    }
    return (event.mask & IN_ATTRIB) != 0 ? Change::none : Change::name;
}

} // namespace

FolderWatch::FolderWatch(std::shared_ptr<Descriptor> changes, Delivery deliver, QObject* parent)
    : QObject(parent), changes_(std::move(changes)), deliver_(std::move(deliver)),
      wakeUp_(changes_->get(), QSocketNotifier::Read) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietMilliseconds);
    connect(&quiet_, &QTimer::timeout, this,
            [this] { deliver_(*this, [this] { emit changed(); }); });
    connect(&wakeUp_, &QSocketNotifier::activated, this, &FolderWatch::takeEvents);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::changedMeanwhile() {
    // A running timer is not restarted, or steady changes would put the signal off for good:
    // events at 0, 50 and 150 ms give one signal at about 200 ms.
    if (!quiet_.isActive()) {
        quiet_.start();
    }
}

FolderChanges FolderWatch::takeChanges() {
    // Cleared along with pending_, or note() would drop these names as repeats next time.
    pendingNames_.clear();
    return std::exchange(pending_, FolderChanges{});
}

bool FolderWatch::changesToTell() const {
    return quiet_.isActive() || pending_.wholeFolder || !pending_.names.isEmpty();
}

void FolderWatch::note(const char* name) {
    if (pending_.wholeFolder) {
        return;
    }
    const QString decoded = filenames::decodeFileName(QByteArray(name));
    if (pendingNames_.contains(decoded)) {
        return;
    }
    // With 1000 names held, one more distinct name replaces them all by wholeFolder.
    if (pending_.names.size() >= namesWorthAReading) {
        pending_ = {.wholeFolder = true, .names = {}};
        pendingNames_.clear();
        return;
    }
    pendingNames_.insert(decoded);
    pending_.names.append(decoded);
}

void FolderWatch::takeEvents() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool changed = false;
    for (;;) {
        // Reads until nothing is left, so the descriptor must be non-blocking.
        const ssize_t got = read(changes_->get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            switch (changeOf(event)) {
            case Change::none:
                break;
            case Change::name:
                note(name);
                changed = true;
                break;
            case Change::wholeFolder:
                pending_ = {.wholeFolder = true, .names = {}};
                pendingNames_.clear();
                changed = true;
                break;
            }
            // len includes the padding after the name: a 16-byte header with len 16 puts the next
            // event 32 bytes on.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (changed) {
        changedMeanwhile();
    }
}

} // namespace toolkit
