/*
 * Turns the inotify events of one descriptor into a signal for the list. The notifier calls
 * takeEvents(), which reads until nothing more comes and, if an event matters, starts the quiet
 * timer through changedMeanwhile(). When the timer ends, changed() is emitted through takeTurn(),
 * so it is kept while another turn waits.
 */
#include "window/toolkit/folderwatch.h"

#include "window/toolkit/descriptor.h"
#include "window/toolkit/turns.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace toolkit {

namespace {

// A file's times or mode changing changes no list; the folder's own mode
// does (it may no longer be readable).
bool changesTheList(const inotify_event& event) {
    return (event.mask & IN_ATTRIB) == 0 || event.len == 0;
}

} // namespace

FolderWatch::FolderWatch(std::shared_ptr<Descriptor> changes, QObject* parent)
    : QObject(parent), changes_(std::move(changes)),
      wakeUp_(changes_->get(), QSocketNotifier::Read) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietMilliseconds);
    connect(&quiet_, &QTimer::timeout, this,
            [this] { takeTurn(*this, [this] { emit changed(); }); });
    connect(&wakeUp_, &QSocketNotifier::activated, this, &FolderWatch::takeEvents);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::changedMeanwhile() {
    // A running timer is not started again: under a steady stream of changes a restart would put
    // the signal off for as long as they last.
    if (!quiet_.isActive()) {
        quiet_.start();
    }
}

void FolderWatch::takeEvents() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool changed = false;
    for (;;) {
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
            changed = changed || changesTheList(event);
            // The name's length differs per event: a 16-byte header with len 16 puts the next
            // event 32 bytes on.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (changed) {
        changedMeanwhile();
    }
}

} // namespace toolkit
