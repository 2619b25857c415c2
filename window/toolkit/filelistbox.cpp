/*
 * Shows the files of one folder in a table made to look like a list. setPath() empties the table
 * and asks the FolderFollower for a reading, whose outcome comes back through listed(),
 * namesChanged() and failed(). Changes on disk and of mounts ask for further readings, which carry
 * the names shown so that these can stay meanwhile. settingPath_ is held while the program changes
 * the names, to keep that from counting as a click, and showingAnew_ decides what a failed reading
 * does.
 */
#include "window/toolkit/filelistbox.h"

#include "window/toolkit/disk/drives.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/disk/freedmemory.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"
#include "window/toolkit/turns.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QStyle>
#include <memory>

namespace toolkit {

FileNameModel::FileNameModel(QIcon standIn) : standIn_(std::move(standIn)) {}

void FileNameModel::clear() {
    beginResetModel();
    dropNames();
    endResetModel();
}

void FileNameModel::showTypeIcons() {
    typeIconsShown_ = true;
    // An empty model has no first and last row to name in the signal.
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !isNameRow(index.row())) {
        return {};
    }
    // nameAt() returns a new string, which the reference keeps alive to the end of the method.
    const QString& name = nameAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // The text for the eye may differ from the file's exact name, so code that needs the file
        // asks for FileNameRole, as fileName() does.
        return shownName(name);
    case FileNameRole:
        return name;
    case Qt::DecorationRole:
        return typeIconsShown_ ? iconOf(name) : standIn_;
    default:
        return {};
    }
}

// Goes by the name's extension alone, so no file is opened to paint a row. Files of one type share
// an icon, looked up once per type.
QIcon FileNameModel::iconOf(const QString& name) const {
    const QMimeType type = mimeTypes_.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const auto cached = iconsByMimeType_.constFind(type.name());
    if (cached != iconsByMimeType_.cend()) {
        return *cached;
    }
    QIcon icon = fileTypeIcon(type);
    iconsByMimeType_.insert(type.name(), icon);
    return icon;
}

FileListBox::FileListBox(Form& form, Twips geometry, int tabIndex)
    : QTableView(&form), names_(blankIcon(*this)), folder_(form, *this) {
    setAccessibleName(QStringLiteral("Files"));
    setGeometry(twipsToPixels(geometry));
    setModel(&names_);
    lookLikeAList();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(&folder_, &FolderFollower::listed, this, &FileListBox::listed);
    connect(&folder_, &FolderFollower::namesChanged, this, &FileListBox::namesChanged);
    connect(&folder_, &FolderFollower::failed, this, &FileListBox::failed);
    connect(&folder_, &FolderFollower::filled, this, &FileListBox::filled);
    // What asks for a reading.
    connect(&MountTable::of(form, takeTurn), &MountTable::mountsChanged, this,
            &FileListBox::mountsChanged);
    connect(&folder_, &FolderFollower::mountsChangedMeanwhile, this, &FileListBox::mountsChanged);
    connect(&folder_, &FolderFollower::wholeFolderChanged, this, &FileListBox::readAgain);
    connect(&folder_, &FolderFollower::namesChangedOnDisk, this, &FileListBox::lookAt);
    // Comes after the connections above, so that nothing its reading tells is missed. If the
    // folder cannot be used, path_ still names it, with an empty list.
    if (!setPath(currentFolder()).ok()) {
        path_ = currentFolder();
    }
    connect(&form, &Form::firstFrameDrawn, this, [this] { names_.showTypeIcons(); });
    form.addControl(*this, tabIndex);
}

FileListBox::~FileListBox() {
    // names_ is a member and is destroyed before the base class, so the view has to let go of it
    // first.
    setModel(nullptr);
}

// The model's one column stretches over the whole width and cannot scroll sideways. A name too
// long for it is cut in the middle, which keeps its extension in sight.
void FileListBox::lookLikeAList() {
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    lookLikeListRows();
}

void FileListBox::lookLikeListRows() {
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitRowHeight();
}

// The header keeps room for as many rows as it ever had, a dozen bytes a row,
// however few it has now.
void FileListBox::freshRowsAfter(qsizetype rowsBefore) {
    if (rowsBefore >= namesWorthGivingBack) {
        // The view is the new header's parent and owns it, hence the release(). A new header
        // starts with its own defaults, so the row settings have to be made again.
        setVerticalHeader(std::make_unique<QHeaderView>(Qt::Vertical, this).release());
        lookLikeListRows();
        giveBackFreedMemory();
    }
}

// The height a list view gives a row of an icon and a line of text.
void FileListBox::fitRowHeight() {
    // Asks the style for the size of a sample row; "Xg" has both a tall letter and one reaching
    // below the line.
    QStyleOptionViewItem row;
    initViewItemOption(&row);
    row.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    row.text = QStringLiteral("Xg");
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    row.decorationSize = QSize(iconSize, iconSize);
    const QSize hint = style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), this);
    // The header does not make rows smaller than its minimum, so that is lowered before the height
    // is set.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(hint.height());
}

void FileListBox::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitRowHeight();
    }
}

QModelIndex FileListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // In a table, Home and End alone move within the row; with Ctrl they go to the first and last
    // row, as a list would.
    if (action == MoveHome || action == MoveEnd) {
        modifiers |= Qt::ControlModifier;
    }
    return QTableView::moveCursor(action, modifiers);
}

QString FileListBox::path() const {
    return path_;
}

bool FileListBox::reading() const {
    return folder_.reading();
}

bool FileListBox::changesToLookAt() const {
    return folder_.changesToTell();
}

// An unusable path is refused before anything changes. Success means only that the reading was
// asked for: if that fails later, error() tells it.
Result<QString> FileListBox::setPath(const QString& folder) {
    const QString shown = absoluteFolderPath(folder);
    if (const QString reason = unusablePath(shown); !reason.isEmpty()) {
        return Result<QString>::failure(reason);
    }
    path_ = shown;
    {
        const QScopedValueRollback<bool> quiet(settingPath_, true);
        // The count has to be taken before clear(), as freshRowsAfter() judges by the names there
        // were.
        const qsizetype rowsBefore = names_.nameCount();
        names_.clear();
        selectionModel()->clear();
        freshRowsAfter(rowsBefore);
    }
    scrollToTop();
    folder_.showAnew();
    // Set before the reading is asked for, since failed() goes by it.
    showingAnew_ = true;
    read({.candidates = {path_}, .wanted = EntryKind::file});
    return path_;
}

void FileListBox::read(ReadRequest request) {
    folder_.read(std::move(request));
}

// The names shown stay until the folder's new listing is whole.
void FileListBox::readAgain() {
    // If this reading fails, failed() empties the list without an error(), as the user did not
    // just ask for the folder.
    showingAnew_ = false;
    read({.candidates = {path_},
          .wanted = EntryKind::file,
          .inBatches = false,
          .shown = names_.names()});
}

void FileListBox::lookAt(QStringList names) {
    showingAnew_ = false;
    // Unlike in readAgain(), the request also carries the names that changed on disk.
    read({.candidates = {path_},
          .wanted = EntryKind::file,
          .inBatches = false,
          .shown = names_.names(),
          .lookAt = std::move(names)});
}

// Read again only when the path leads to another folder than the one read.
void FileListBox::mountsChanged() {
    // Nothing is asked while a mount change waits in the follower; its mountsChangedMeanwhile()
    // leads back here.
    if (folder_.mountsChangeWaits()) {
        return;
    }
    showingAnew_ = false;
    read({.candidates = {path_},
          .wanted = EntryKind::file,
          .inBatches = false,
          .shown = names_.names(),
          .unlessStill = folder_.identity()});
}

void FileListBox::listed(const Listing& listing) {
    // Asked before the names change. Only a view with a choice is scrolled to it; any other stays
    // where the user left it.
    const bool hadChoice = selectionModel()->hasSelection();
    {
        const QScopedValueRollback<bool> quiet(settingPath_, true);
        names_.show(listing);
    }
    if (hadChoice && currentIndex().isValid()) {
        scrollTo(currentIndex());
    }
}

void FileListBox::namesChanged(const NameChanges& changes) {
    const QScopedValueRollback<bool> quiet(settingPath_, true);
    names_.apply(changes);
}

void FileListBox::failed(const QString& reason) {
    // Following ends in both cases below. Only a folder just set by setPath() gets its reason told
    // through error().
    folder_.stopFollowing();
    if (!showingAnew_) {
        // Gone since it was shown: nothing is left to list.
        const QScopedValueRollback<bool> quiet(settingPath_, true);
        names_.clear();
        return;
    }
    emit error(reason);
}

QString FileListBox::fileName() const {
    // At most one row can be chosen, so the first index is enough.
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    return chosen.isEmpty() ? QString()
                            : chosen.first().data(FileNameModel::FileNameRole).toString();
}

// On entering with nothing chosen, the view would make the first row current
// without choosing it, and the first Down would then skip it. Leaving no row
// current makes the first Down choose the first file.
void FileListBox::focusInEvent(QFocusEvent* event) {
    // Asked before the base class runs, as that may itself make a row current.
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!hadCurrent && !selectionModel()->hasSelection()) {
        selectionModel()->clearCurrentIndex();
    }
}

void FileListBox::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    // An empty `selected` means that a choice was only taken away, which is no click. Neither is a
    // selection that moves while settingPath_ is held.
    if (!settingPath_ && !selected.isEmpty()) {
        takeTurn(*this, [this] { emit click(); });
    }
}

} // namespace toolkit
