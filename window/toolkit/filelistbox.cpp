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

FileNameModel::FileNameModel(QIcon standIn) : m_standIn(std::move(standIn)) {}

void FileNameModel::showTypeIcons() {
    m_typeIconsShown = true;
    if (!m_names.isEmpty()) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }
}

void FileNameModel::setNames(QStringList names) {
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int FileNameModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_names.size()) {
        return {};
    }
    const QString& name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return shownName(name);
    case FileNameRole:
        return name;
    case Qt::DecorationRole:
        return m_typeIconsShown ? iconOf(name) : m_standIn;
    default:
        return {};
    }
}

QIcon FileNameModel::iconOf(const QString& name) const {
    const QMimeType type = m_mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const auto cached = m_iconsByMimeType.constFind(type.name());
    if (cached != m_iconsByMimeType.cend()) {
        return *cached;
    }
    QIcon icon = fileTypeIcon(type);
    m_iconsByMimeType.insert(type.name(), icon);
    return icon;
}

FileListBox::FileListBox(Form& form, Twips geometry, int tabIndex)
    : QListView(&form), m_names(blankIcon(*this)) {
    setAccessibleName(QStringLiteral("Files"));
    setGeometry(twipsToPixels(geometry));
    setModel(&m_names);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (!setPath(QDir::currentPath())) {
        m_path = absoluteFolderPath(QDir::currentPath());
    }
    connect(&form, &Form::firstFrameDrawn, this, [this] { m_names.showTypeIcons(); });
    form.addControl(*this, tabIndex);
}

FileListBox::~FileListBox() {
    setModel(nullptr);
}

QString FileListBox::path() const {
    return m_path;
}

bool FileListBox::setPath(const QString& folder) {
    const QString absolute = absoluteFolderPath(folder);
    const QString failure = showFiles(absolute);
    if (!failure.isEmpty()) {
        emit error(failure);
        return false;
    }
    m_path = absolute;
    scrollToTop();
    return true;
}

QString FileListBox::showFiles(const QString& folder) {
    const BusyCursor busy;
    FolderReading reading = readFolder(folder);
    if (!reading.ok()) {
        return reading.error;
    }
    sortNaturally(reading.content.files);
    const QScopedValueRollback<bool> quiet(m_settingPath, true);
    m_names.setNames(std::move(reading.content.files));
    selectionModel()->clear();
    return {};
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
    if (!m_settingPath && !selected.isEmpty()) {
        emit click();
    }
}

} // namespace toolkit
