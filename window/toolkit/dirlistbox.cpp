#include "window/toolkit/dirlistbox.h"

#include "window/toolkit/busycursor.h"
#include "window/toolkit/drives.h"
#include "window/toolkit/folder.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <exception>

namespace toolkit {

namespace {

QIcon folderIcon(bool open) {
    return open ? themeIcon(QStringLiteral("folder-open"), QStyle::SP_DirOpenIcon)
                : themeIcon(QStringLiteral("folder"), QStyle::SP_DirClosedIcon);
}

struct FolderEntry {
    QString text;
    QString path;
    int level = 0;
    bool open = false;
};

std::unique_ptr<QStandardItem> folderItem(const FolderEntry& folder, const QIcon& icon) {
    auto entry = std::make_unique<QStandardItem>(icon, folder.text);
    entry->setData(folder.path, DirListBox::FolderPathRole);
    entry->setData(folder.level, DirListBox::FolderLevelRole);
    entry->setData(folder.open, DirListBox::FolderOpenRole);
    entry->setEditable(false);
    return entry;
}

QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool isEnterKey(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

int FolderIndentDelegate::indentOf(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr;
    const int step = style != nullptr ? style->pixelMetric(QStyle::PM_TreeViewIndentation, &option,
                                                           option.widget)
                                      : 20;
    return index.data(DirListBox::FolderLevelRole).toInt() * step;
}

void FolderIndentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(indented.rect.left() + indentOf(option, index));
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize FolderIndentDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(indentOf(option, index), 0);
}

DirListBox::DirListBox(Form& form, Twips geometry, int tabIndex)
    : QListView(&form), m_openFolderIcon(blankIcon(*this)), m_closedFolderIcon(m_openFolderIcon) {
    setAccessibleName(QStringLiteral("Folders"));
    setGeometry(twipsToPixels(geometry));
    setModel(&m_entries);
    setItemDelegate(&m_indent);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(false);
    connect(this, &QAbstractItemView::doubleClicked, this, &DirListBox::open);
    // No one listens yet to hear why the current folder cannot be shown.
    if (!showFolder(QDir::currentPath(), Report::nothing)) {
        showFolder(QDir::rootPath(), Report::nothing);
    }
    connect(&form, &Form::firstFrameDrawn, this, &DirListBox::showThemeIcons);
    form.addControl(*this, tabIndex);
}

void DirListBox::showThemeIcons() {
    m_openFolderIcon = folderIcon(true);
    m_closedFolderIcon = folderIcon(false);
    for (int row = 0; row < m_entries.rowCount(); ++row) {
        QStandardItem& entry = *m_entries.item(row);
        entry.setIcon(iconFor(entry.data(FolderOpenRole).toBool()));
    }
}

QIcon DirListBox::iconFor(bool openFolder) const {
    return openFolder ? m_openFolderIcon : m_closedFolderIcon;
}

// The model and delegate go before the view; detach them first.
DirListBox::~DirListBox() {
    setItemDelegate(nullptr);
    setModel(nullptr);
}

QString DirListBox::path() const {
    return m_path;
}

bool DirListBox::setPath(const QString& pathOrDriveValue) {
    const QString mountPoint = mountPointOfDriveValue(pathOrDriveValue);
    if (!mountPoint.isEmpty()) {
        return showDrive(mountPoint);
    }
    return showFolder(absoluteFolderPath(pathOrDriveValue), Report::errors);
}

// A drive's remembered folder may have gone since; its mount point is then the
// next best place.
bool DirListBox::showDrive(const QString& mountPoint) {
    const QString remembered = m_lastFolderOnDrive.value(mountPoint);
    if (!remembered.isEmpty() && showFolder(remembered, Report::nothing)) {
        return true;
    }
    return showFolder(mountPoint, Report::errors);
}

bool DirListBox::showFolder(const QString& folder, Report report) {
    const FolderShown shown = showEntries(folder);
    if (!shown.error.isEmpty()) {
        if (report == Report::errors) {
            emit error(shown.error);
        }
        return false;
    }
    if (shown.folder == m_path) {
        return true;
    }
    m_path = shown.folder;
    emit change();
    return true;
}

// The busy pointer is gone before change() or error() reach their handlers,
// which read other folders or open a message box.
DirListBox::FolderShown DirListBox::showEntries(const QString& folder) {
    const BusyCursor busy;
    FolderReading reading = readFolder(folder);
    if (!reading.ok()) {
        return {{}, reading.error};
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString shown = canonical.isEmpty() ? folder : canonical;
    const QString mountPoint = driveHolding(shown, mountedDrives()).mountPoint;
    fillEntries(mountPoint, shown, std::move(reading.content.folders));
    m_lastFolderOnDrive.insert(mountPoint, shown);
    return {shown, {}};
}

void DirListBox::fillEntries(const QString& mountPoint, const QString& folder,
                             QStringList subfolders) {
    m_entries.clear();
    QString chainPath = mountPoint;
    int level = 0;
    m_entries.appendRow(folderItem({mountPoint, mountPoint, level, true}, iconFor(true)).release());
    const QStringList below = folder.mid(mountPoint.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& name : below) {
        chainPath = childPath(chainPath, name);
        m_entries.appendRow(folderItem({name, chainPath, ++level, true}, iconFor(true)).release());
    }
    const int currentRow = m_entries.rowCount() - 1;

    subfolders.removeIf(isHiddenName);
    sortNaturally(subfolders);
    for (const QString& name : subfolders) {
        m_entries.appendRow(
            folderItem({name, childPath(folder, name), level + 1, false}, iconFor(false))
                .release());
    }
    const QModelIndex current = m_entries.index(currentRow, 0);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    scrollTo(current);
}

void DirListBox::highlightCurrentFolder() {
    for (int row = 0; row < m_entries.rowCount(); ++row) {
        const QModelIndex entry = m_entries.index(row, 0);
        if (entry.data(FolderPathRole).toString() == m_path) {
            selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void DirListBox::open(const QModelIndex& entry) {
    try {
        const QString folder = entry.data(FolderPathRole).toString();
        if (!folder.isEmpty() && folder != m_path && !showFolder(folder, Report::errors)) {
            highlightCurrentFolder();
        }
    } catch (const std::exception& e) {
        emit error(
            QStringLiteral("Cannot open the folder: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
    const QModelIndex entry = currentIndex();
    if (isEnterKey(*event) && entry.isValid() && entry.data(FolderPathRole).toString() != m_path) {
        open(entry);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace toolkit
