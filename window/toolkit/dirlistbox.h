#pragma once

#include "window/toolkit/disk/namelist.h"
#include "window/toolkit/disk/result.h"
#include "window/toolkit/folderfollower.h"
#include "window/toolkit/units.h"

#include <QHash>
#include <QIcon>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

namespace toolkit {

class Form;
class MountTable;

// Indents each entry by its depth (FolderLevelRole).
class FolderIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    static int indentOf(const QStyleOptionViewItem& option, const QModelIndex& index);
};

// The rows of the folder list: the current folder's chain of parents from
// its drive's mount point, then its subfolders.
class FolderModel : public NameListModel {
public:
    // Each entry's full path; the first entry's text is the drive's mount point.
    static constexpr int FolderPathRole = Qt::UserRole + 1;
    static constexpr int FolderLevelRole = Qt::UserRole + 2;
    // True for the current folder and its parents, drawn as open folders.
    static constexpr int FolderOpenRole = Qt::UserRole + 3;

    explicit FolderModel(const QIcon& standIn);

    // Shows the chain down to the folder, and no subfolders yet.
    void showChain(const QString& mountPoint, const QString& folder);
    const QString& chainTop() const { return mountPoint_; }
    int currentFolderRow() const { return firstNameRow() - 1; }
    void setIcons(const QIcon& openFolder, const QIcon& closedFolder);
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    int firstNameRow() const override { return static_cast<int>(chain_.size()); }

private:
    struct Link {
        QString text;
        QString path;
    };

    QString mountPoint_;
    std::vector<Link> chain_;
    QIcon openIcon_;
    QIcon closedIcon_;
};

// The current folder's chain of parents, from the root of the drive holding it,
// shown as open folders, then its subfolders (without hidden ones), naturally
// sorted and indented one step further. Opening an entry (double-click or
// Enter) makes it the current folder. Folders are read off the window's
// thread (see toolkit/disk/folderreader.h): the current folder changes at
// once, its subfolders come as they are read, with the busy pointer over the
// list until they are all there, and they follow the disk as subfolders
// come, go and are renamed (by the names that changed) and as the mount table
// changes.
// A current folder that can no longer be read (removed, locked, unmounted) is
// left for the nearest folder above it that can. At
// start it shows the process's current folder, or the nearest folder above
// it that can be read.
class DirListBox : public QListView {
    Q_OBJECT
public:
    static constexpr int FolderPathRole = FolderModel::FolderPathRole;
    static constexpr int FolderLevelRole = FolderModel::FolderLevelRole;
    static constexpr int FolderOpenRole = FolderModel::FolderOpenRole;

    DirListBox(Form& form, Twips geometry, int tabIndex);
    ~DirListBox() override;
    DirListBox(const DirListBox&) = delete;
    DirListBox& operator=(const DirListBox&) = delete;

    // The full path of the current folder, as it was opened.
    QString path() const;
    // Moves at once to a folder or, given a drive value, to that drive's
    // current folder: the one last shown on it, else (when that has gone)
    // its mount point. Gives the folder now current. It fails at once only
    // for a path the system cannot take, and then stays; a folder that turns
    // out unreadable is told by error(), and the list goes back.
    Result<QString> setPath(const QString& pathOrDriveValue);
    // Tries once, off the window's thread, whether the current folder can
    // still be opened; if not, leaves it as when it is seen to have gone.
    void leaveIfUnreadable();
    // Whether a folder is still being read.
    bool reading() const;
    // Whether the folder shown has changed on disk and the list has yet to
    // look at what changed.
    bool changesToLookAt() const;

signals:
    // The current folder changed, by the user or by setPath(), or because
    // the folder shown could not be read.
    void change();
    // After change(): the list left a folder it could no longer read (or its
    // start folder) for the nearest folder above it that it could, which may
    // lie on another drive.
    void leftUnreadable();
    // A folder that the user opened or setPath() asked for cannot be read;
    // the list goes back to where it was.
    void error(const QString& message);
    // Every subfolder of the current folder is listed.
    void filled();

protected:
    // Enter opens the highlighted entry and is consumed; with nothing to open
    // it goes on to the form (its default button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Why a folder is being read, which says what its failure means.
    enum class Purpose {
        start,     // the start folder: on failure, the nearest folder above it
        asked,     // by the user or setPath(): a failure is an error
        settle,    // the first of some folders that opens becomes current
        readAgain, // the current folder, after a change, or else its parents
        look,      // names of the current folder: on failure, read it again
    };

    // The request's candidates, wanted kind, batches and names shown come
    // from the list; `extra` gives the rest.
    void read(const QStringList& candidates, Purpose purpose, ReadRequest extra = {});
    // Shows the folder's chain, without subfolders; whether it moved.
    bool moveTo(const QString& folder);
    void readAgain();
    void lookAt(QStringList names);
    void mountsChanged();
    void opened(int candidate);
    void listed(const Listing& listing);
    void failed(const QString& reason);
    void highlightCurrentFolder();
    void open(const QModelIndex& entry);
    void showThemeIcons();

    MountTable& mounts_;
    FolderModel entries_;
    FolderIndentDelegate indent_;
    FolderFollower folder_;
    QString path_;
    // Of the reading under way.
    QStringList candidates_;
    Purpose purpose_ = Purpose::start;
    QString before_; // where the list was when it was asked to move
    // The folder last shown on each drive, by mount point.
    QHash<QString, QString> lastFolderOnDrive_;
};

} // namespace toolkit
