#pragma once

#include "window/toolkit/disk/namelist.h"
#include "window/toolkit/disk/result.h"
#include "window/toolkit/folderfollower.h"
#include "window/toolkit/units.h"

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QStringList>
#include <QTableView>

namespace toolkit {

class Form;

// File names as the list shows them (see shownName() in
// toolkit/disk/folder.h): nothing in a name can break its row or pass for
// another name. FileNameRole holds the exact name. Each file shows the icon
// theme's icon for its type, judged by its name alone: looking into files or
// even stat()ing them would make a folder of many thousands slow to list, and
// the view asks only for the rows it shows.
class FileNameModel : public NameListModel {
public:
    static constexpr int FileNameRole = Qt::UserRole + 1;

    // Every row shows standIn until showTypeIcons() (see toolkit/icons.h).
    explicit FileNameModel(QIcon standIn);

    void clear();
    void showTypeIcons();
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QIcon iconOf(const QString& name) const;

    QIcon standIn_;
    bool typeIconsShown_ = false;
    QMimeDatabase mimeTypes_;
    // Icon lookups search the theme's folders; a folder holds few types.
    mutable QHash<QString, QIcon> iconsByMimeType_;
};

// Every file of a folder, dot files included, folders not, naturally sorted.
// The folder is read off the window's thread (see
// toolkit/disk/folderreader.h): the list shows what has been read so far,
// with the busy pointer over it until it holds them all, and an entry chosen
// meanwhile stays chosen. It follows the folder as files come, go and are
// renamed, looking at the names that changed rather than reading the folder
// again, and looks at the folder again when the mount table changes (its path
// may lead to another folder now). At start it shows the process's current
// folder.
//
// A list of one column drawn by a table view, which places rows of one height
// in constant time: a list view lays out all its rows again each time rows
// come, 120 ms for a million, and the window would answer nobody meanwhile.
// A name too long for the list shows its start and end, and whole as a tip.
class FileListBox : public QTableView {
    Q_OBJECT
public:
    FileListBox(Form& form, Twips geometry, int tabIndex);
    ~FileListBox() override;
    FileListBox(const FileListBox&) = delete;
    FileListBox& operator=(const FileListBox&) = delete;

    // The folder shown, absolute, without a trailing "/" (except the root).
    QString path() const;
    // Shows the folder at once, with no entry chosen, and reads it again
    // even when it is the one shown. Gives the folder now shown. It fails at
    // once only for a path the system cannot take, and keeps what it showed;
    // a folder that turns out unreadable is told by error().
    Result<QString> setPath(const QString& folder);
    // The chosen entry's name, exactly as on disk, without its folder; empty
    // when none is chosen.
    QString fileName() const;
    // Whether the folder is still being read.
    bool reading() const;
    // Whether the folder shown has changed on disk and the list has yet to
    // look at what changed.
    bool changesToLookAt() const;

signals:
    // The user chose an entry, by mouse or keyboard (arrows, Home/End, typing
    // the first letters). Not emitted by setPath() nor when the folder
    // changes on disk.
    void click();
    // The list holds every file of its folder.
    void filled();
    // The folder set by setPath() cannot be read; the list stays on it,
    // empty.
    void error(const QString& message);

protected:
    void focusInEvent(QFocusEvent* event) override;
    // As in a list: Home and End go to the first and last file.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;

private:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void lookLikeAList();
    void lookLikeListRows();
    void freshRowsAfter(qsizetype rowsBefore);
    void fitRowHeight();
    void read(ReadRequest request);
    void readAgain();
    void lookAt(QStringList names);
    void mountsChanged();
    void listed(const Listing& listing);
    void namesChanged(const NameChanges& changes);
    void failed(const QString& reason);

    FileNameModel names_;
    FolderFollower folder_;
    QString path_;
    // Whether the reading under way shows a folder anew (else it reads the
    // one shown again).
    bool showingAnew_ = false;
    bool settingPath_ = false;
};

} // namespace toolkit
