/*
 * Relays a background reader's signals to a list and holds back changes that come while a reading
 * is under way. Showing a folder anew drops the old watch, the folder that then opens gets a new
 * one, and the end of a reading lifts the busy pointer and tells what waited. The flags describe
 * one reading, so read() clears them before it starts the next.
 */
#include "window/toolkit/folderfollower.h"

#include "window/toolkit/disk/descriptor.h"
#include "window/toolkit/disk/folderwatch.h"
#include "window/toolkit/form.h"
#include "window/toolkit/turns.h"

#include <QWidget>

namespace toolkit {

FolderFollower::FolderFollower(Form& form, QWidget& list)
    : list_(list), reader_(takeTurn, &FolderReadings::of(form)) {
    connect(&reader_, &FolderReader::opened, this, &FolderFollower::watch);
    connect(&reader_, &FolderReader::listed, this, &FolderFollower::take);
    connect(&reader_, &FolderReader::namesChanged, this, &FolderFollower::namesChanged);
    connect(&reader_, &FolderReader::failed, this, &FolderFollower::failed);
    connect(&reader_, &FolderReader::finished, this, &FolderFollower::finished);
}

FolderFollower::~FolderFollower() = default;

void FolderFollower::showAnew() {
    watch_.reset();
    // Until the new folder opens, identity() must not answer with the old one's.
    identity_ = {};
    list_.setCursor(Qt::BusyCursor);
}

void FolderFollower::read(ReadRequest request) {
    listedAll_ = false;
    changedWhileReading_ = false;
    mountsChangedWhileReading_ = false;
    reader_.read(std::move(request));
}

void FolderFollower::stopFollowing() {
    watch_.reset();
    list_.unsetCursor();
}

bool FolderFollower::changesToTell() const {
    return watch_ != nullptr && watch_->changesToTell();
}

bool FolderFollower::mountsChangeWaits() {
    if (!reader_.reading()) {
        return false;
    }
    mountsChangedWhileReading_ = true;
    return true;
}

void FolderFollower::watch(int candidate, const std::shared_ptr<Descriptor>& changes,
                           FolderIdentity identity) {
    identity_ = identity;
    // The old watch goes even when no new one could be made; the folder is then shown but not
    // followed.
    watch_.reset();
    if (changes) {
        watch_ = std::make_unique<FolderWatch>(changes, takeTurn, &list_);
        connect(watch_.get(), &FolderWatch::changed, this, &FolderFollower::folderChanged);
    }
    emit opened(candidate);
}

void FolderFollower::take(const Listing& listing) {
    emit listed(listing);
    // Each listing overwrites the last one's answer, so filled() follows only if the latest was
    // complete.
    listedAll_ = listing.complete;
}

void FolderFollower::folderChanged() {
    if (reader_.reading()) {
        // The changes are left untaken in the watch, which finished() then prompts through
        // changedMeanwhile().
        changedWhileReading_ = true;
        return;
    }
    FolderChanges changes = watch_->takeChanges();
    if (changes.wholeFolder) {
        emit wholeFolderChanged();
    } else if (!changes.names.isEmpty()) {
        emit namesChangedOnDisk(std::move(changes.names));
    }
}

void FolderFollower::finished() {
    list_.unsetCursor();
    if (listedAll_) {
        emit filled();
    }
    // What the list does on being told may start a reading, which forgets
    // what waited for this one.
    const bool changed = changedWhileReading_;
    if (mountsChangedWhileReading_) {
        emit mountsChangedMeanwhile();
    }
    // The watch is tested again because a slot of the signal above may have dropped it.
    if (changed && watch_) {
        watch_->changedMeanwhile();
    }
}

} // namespace toolkit
