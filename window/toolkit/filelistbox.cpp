#include "window/toolkit/filelistbox.h"

#include "window/toolkit/busycursor.h"
#include "window/toolkit/folder.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"

#include <QDir>
#include <QFocusEvent>
#include <QScopedValueRollback>
#include <algorithm>

namespace toolkit {

namespace {

QString shownName(QString name) {
    std::replace_if(
        name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; },
        u'?');
    return name;
}

} // namespace

FileNameModel::FileNameModel(QIcon standIn) : standIn_(std::move(standIn)) {}

void FileNameModel::showTypeIcons() {
    typeIconsShown_ = true;
    if (!names_.isEmpty()) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }
}

void FileNameModel::setNames(QStringList names) {
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

int FileNameModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= names_.size()) {
        return {};
    }
    const QString& name = names_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return shownName(name);
    case FileNameRole:
        return name;
    case Qt::DecorationRole:
        return typeIconsShown_ ? iconOf(name) : standIn_;
    default:
        return {};
    }
}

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
    : QListView(&form), names_(blankIcon(*this)) {
    setAccessibleName(QStringLiteral("Files"));
    setGeometry(twipsToPixels(geometry));
    setModel(&names_);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (!setPath(QDir::currentPath()).ok()) {
        path_ = absoluteFolderPath(QDir::currentPath());
    }
    connect(&form, &Form::firstFrameDrawn, this, [this] { names_.showTypeIcons(); });
    form.addControl(*this, tabIndex);
}

FileListBox::~FileListBox() {
    setModel(nullptr);
}

QString FileListBox::path() const {
    return path_;
}

Result<QString> FileListBox::setPath(const QString& folder) {
    Result<QString> shown = showFiles(absoluteFolderPath(folder));
    if (shown.ok()) {
        path_ = shown.value();
        scrollToTop();
    }
    return shown;
}

// The busy pointer is gone before the caller reports a failure in a box.
Result<QString> FileListBox::showFiles(const QString& folder) {
    const BusyCursor busy;
    Result<FolderContent> reading = readFolder(folder);
    if (!reading.ok()) {
        return Result<QString>::failure(reading.reason());
    }
    QStringList files = std::move(reading).value().files;
    sortNaturally(files);
    const QScopedValueRollback<bool> quiet(settingPath_, true);
    names_.setNames(std::move(files));
    selectionModel()->clear();
    return folder;
}

QString FileListBox::fileName() const {
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    return chosen.isEmpty() ? QString()
                            : chosen.first().data(FileNameModel::FileNameRole).toString();
}

// On entering with nothing chosen, the view would make the first row current
// without choosing it, and the first Down would then skip it. Leaving no row
// current makes the first Down choose the first file.
void FileListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (!hadCurrent && !selectionModel()->hasSelection()) {
        selectionModel()->clearCurrentIndex();
    }
}

void FileListBox::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (!settingPath_ && !selected.isEmpty()) {
        emit click();
    }
}

} // namespace toolkit
