#pragma once

#include "window/toolkit/disk/folderreader.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QWidget;

namespace toolkit {

class FolderWatch;
class Form;

// What the folder list and the file list share in showing a folder: the
// reading in the background, with the busy pointer over the list while a
// folder is shown anew, and the watch that follows the folder once it has
// opened. A change on disk or in the mount table that comes while a reading
// is under way waits for its end, so that a list never starts a reading over
// its own. What a reading means, and what to read next, each list decides.
class FolderFollower : public QObject {
    Q_OBJECT
public:
    // Shares readings with the other lists of the form; every delivery takes
    // a turn of the window. The watch is the list's child, so that what a
    // change sets off can be traced to its list.
    FolderFollower(Form& form, QWidget& list);
    ~FolderFollower() override;
    FolderFollower(const FolderFollower&) = delete;
    FolderFollower& operator=(const FolderFollower&) = delete;

    // Before a folder is shown anew: the one shown is no longer followed.
    void showAnew();
    void read(ReadRequest request);
    bool reading() const { return reader_.reading(); }
    // The folder the path led to when it was last opened.
    FolderIdentity identity() const { return identity_; }
    // The folder can no longer be shown: it is not watched, and the list
    // stops looking busy at once rather than when the reading ends, after
    // whatever its failure sets off.
    void stopFollowing();
    // Whether the folder followed has changed on disk and the list has yet
    // to be told what changed.
    bool changesToTell() const;
    // Whether a change of the mount table must wait for the reading under
    // way; it is then told by mountsChangedMeanwhile() once the reading ends.
    bool mountsChangeWaits();

signals:
    // The candidate opened and is watched.
    void opened(int candidate);
    void listed(const toolkit::Listing& listing);
    void namesChanged(const toolkit::NameChanges& changes);
    void failed(const QString& reason);
    // The reading ended with every entry of the folder listed.
    void filled();
    void mountsChangedMeanwhile();
    // The folder followed changed on disk, as a whole or by these names.
    void wholeFolderChanged();
    void namesChangedOnDisk(QStringList names);

private:
    void watch(int candidate, const std::shared_ptr<Descriptor>& changes, FolderIdentity identity);
    void take(const Listing& listing);
    void folderChanged();
    void finished();

    QWidget& list_;
    FolderReader reader_;
    std::unique_ptr<FolderWatch> watch_;
    FolderIdentity identity_;
    // Of the reading under way.
    bool listedAll_ = false;
    bool changedWhileReading_ = false;
    bool mountsChangedWhileReading_ = false;
};

} // namespace toolkit
