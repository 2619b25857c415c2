#pragma once

#include "window/toolkit/result.h"
#include "window/toolkit/units.h"

#include <QHash>
#include <QListView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace toolkit {

class Form;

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

// The current folder's chain of parents, from the root of the drive holding it,
// shown as open folders, then its subfolders (without hidden ones), naturally
// sorted and indented one step further. Opening an entry (double-click or
// Enter) makes it the current folder. At start it shows the process's current
// folder.
class DirListBox : public QListView {
    Q_OBJECT
public:
    // Each entry's full path; the first entry's text is the drive's mount point.
    static constexpr int FolderPathRole = Qt::UserRole + 1;
    static constexpr int FolderLevelRole = Qt::UserRole + 2;
    // True for the current folder and its parents, drawn as open folders.
    static constexpr int FolderOpenRole = Qt::UserRole + 3;

    DirListBox(Form& form, Twips geometry, int tabIndex);
    ~DirListBox() override;
    DirListBox(const DirListBox&) = delete;
    DirListBox& operator=(const DirListBox&) = delete;

    // The full, canonical path of the current folder.
    QString path() const;
    // Moves to a folder or, given a drive value, to that drive's current
    // folder: the one last shown on it, else its mount point. Gives the
    // folder now current; on failure it stays where it was and gives the
    // reason.
    Result<QString> setPath(const QString& pathOrDriveValue);

signals:
    // The current folder changed, by the user or by setPath().
    void change();
    // A folder the user opened could not be read; the list stays where it was.
    void error(const QString& message);

protected:
    // Enter opens the highlighted entry and is consumed; with nothing to open
    // it goes on to the form (its default button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    Result<QString> showDrive(const QString& mountPoint);
    // Makes the folder current; gives its canonical path.
    Result<QString> showFolder(const QString& folder);
    Result<QString> showEntries(const QString& folder);
    void fillEntries(const QString& mountPoint, const QString& folder, QStringList subfolders);
    void highlightCurrentFolder();
    void open(const QModelIndex& entry);
    void showThemeIcons();
    QIcon iconFor(bool openFolder) const;

    QStandardItemModel entries_;
    FolderIndentDelegate indent_;
    QString path_;
    QIcon openFolderIcon_;
    QIcon closedFolderIcon_;
    // The folder last shown on each drive, by mount point.
    QHash<QString, QString> lastFolderOnDrive_;
};

} // namespace toolkit
