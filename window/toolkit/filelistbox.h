#pragma once

#include "window/toolkit/result.h"
#include "window/toolkit/units.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QListView>
#include <QMimeDatabase>
#include <QStringList>

namespace toolkit {

class Form;

// File names as the list shows them: control characters (a newline in a name)
// would break the one-line rows, so they show as "?". FileNameRole holds the
// exact name. Each file shows the icon theme's icon for its type, judged by
// its name alone: looking into files or even stat()ing them would make a
// folder of many thousands slow to list, and the view asks only for the rows
// it shows.
class FileNameModel : public QAbstractListModel {
public:
    static constexpr int FileNameRole = Qt::UserRole + 1;

    // Every row shows standIn until showTypeIcons() (see toolkit/icons.h).
    explicit FileNameModel(QIcon standIn);

    void setNames(QStringList names);
    void showTypeIcons();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QIcon iconOf(const QString& name) const;

    QStringList names_;
    QIcon standIn_;
    bool typeIconsShown_ = false;
    QMimeDatabase mimeTypes_;
    // Icon lookups search the theme's folders; a folder holds few types.
    mutable QHash<QString, QIcon> iconsByMimeType_;
};

// Every file of a folder, dot files included, folders not, naturally sorted,
// read in one pass so that a folder of many thousands lists at once. At start
// it shows the process's current folder.
class FileListBox : public QListView {
    Q_OBJECT
public:
    FileListBox(Form& form, Twips geometry, int tabIndex);
    ~FileListBox() override;
    FileListBox(const FileListBox&) = delete;
    FileListBox& operator=(const FileListBox&) = delete;

    // The folder shown, absolute, without a trailing "/" (except the root).
    QString path() const;
    // Reads the folder again, even when it is the one shown, and leaves no
    // entry chosen. Gives the folder now shown; on failure it keeps what it
    // showed and gives the reason.
    Result<QString> setPath(const QString& folder);
    // The chosen entry's name, exactly as on disk, without its folder; empty
    // when none is chosen.
    QString fileName() const;

signals:
    // The user chose an entry, by mouse or keyboard (arrows, Home/End, typing
    // the first letters). Not emitted by setPath().
    void click();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    // Shows the folder's files under the busy pointer; gives the folder.
    Result<QString> showFiles(const QString& folder);

    FileNameModel names_;
    QString path_;
    bool settingPath_ = false;
};

} // namespace toolkit
