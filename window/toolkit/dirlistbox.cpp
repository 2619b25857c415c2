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
    : QListView(&form), openFolderIcon_(blankIcon(*this)), closedFolderIcon_(openFolderIcon_) {
    setAccessibleName(QStringLiteral("Folders"));
    setGeometry(twipsToPixels(geometry));
    setModel(&entries_);
    setItemDelegate(&indent_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(false);
    connect(this, &QAbstractItemView::doubleClicked, this, &DirListBox::open);
    // No one listens yet to hear why the current folder cannot be shown.
    if (!showFolder(QDir::currentPath()).ok()) {
        (void)showFolder(QDir::rootPath());
    }
    connect(&form, &Form::firstFrameDrawn, this, &DirListBox::showThemeIcons);
    form.addControl(*this, tabIndex);
}

void DirListBox::showThemeIcons() {
    openFolderIcon_ = folderIcon(true);
    closedFolderIcon_ = folderIcon(false);
    for (int row = 0; row < entries_.rowCount(); ++row) {
        QStandardItem& entry = *entries_.item(row);
        entry.setIcon(iconFor(entry.data(FolderOpenRole).toBool()));
    }
}

QIcon DirListBox::iconFor(bool openFolder) const {
    return openFolder ? openFolderIcon_ : closedFolderIcon_;
}

// The model and delegate go before the view; detach them first.
DirListBox::~DirListBox() {
    setItemDelegate(nullptr);
    setModel(nullptr);
}

QString DirListBox::path() const {
    return path_;
}

Result<QString> DirListBox::setPath(const QString& pathOrDriveValue) {
    const QString mountPoint = mountPointOfDriveValue(pathOrDriveValue);
    if (!mountPoint.isEmpty()) {
        return showDrive(mountPoint);
    }
    return showFolder(absoluteFolderPath(pathOrDriveValue));
}

// A drive's remembered folder may have gone since; its mount point is then the
// next best place, and the one whose failure counts.
Result<QString> DirListBox::showDrive(const QString& mountPoint) {
    const QString remembered = lastFolderOnDrive_.value(mountPoint);
    if (!remembered.isEmpty()) {
        if (Result<QString> shown = showFolder(remembered); shown.ok()) {
            return shown;
        }
    }
    return showFolder(mountPoint);
}

Result<QString> DirListBox::showFolder(const QString& folder) {
    Result<QString> shown = showEntries(folder);
    if (shown.ok() && shown.value() != path_) {
        path_ = shown.value();
        emit change();
    }
    return shown;
}

// The busy pointer is gone before change() reaches its handlers, or the
// caller a failure, which read other folders or open a message box.
Result<QString> DirListBox::showEntries(const QString& folder) {
    const BusyCursor busy;
    Result<FolderContent> reading = readFolder(folder);
    if (!reading.ok()) {
        return Result<QString>::failure(reading.reason());
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString shown = canonical.isEmpty() ? folder : canonical;
    const QString mountPoint = driveHolding(shown, mountedDrives()).mountPoint;
    fillEntries(mountPoint, shown, std::move(reading).value().folders);
    lastFolderOnDrive_.insert(mountPoint, shown);
    return shown;
}

void DirListBox::fillEntries(const QString& mountPoint, const QString& folder,
                             QStringList subfolders) {
    entries_.clear();
    QString chainPath = mountPoint;
    int level = 0;
    entries_.appendRow(folderItem({mountPoint, mountPoint, level, true}, iconFor(true)).release());
    const QStringList below = folder.mid(mountPoint.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& name : below) {
        chainPath = childPath(chainPath, name);
        entries_.appendRow(folderItem({name, chainPath, ++level, true}, iconFor(true)).release());
    }
    const int currentRow = entries_.rowCount() - 1;

    subfolders.removeIf(isHiddenName);
    sortNaturally(subfolders);
    for (const QString& name : subfolders) {
        entries_.appendRow(
            folderItem({name, childPath(folder, name), level + 1, false}, iconFor(false))
                .release());
    }
    const QModelIndex current = entries_.index(currentRow, 0);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    scrollTo(current);
}

void DirListBox::highlightCurrentFolder() {
    for (int row = 0; row < entries_.rowCount(); ++row) {
        const QModelIndex entry = entries_.index(row, 0);
        if (entry.data(FolderPathRole).toString() == path_) {
            selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void DirListBox::open(const QModelIndex& entry) {
    const QString folder = entry.data(FolderPathRole).toString();
    if (folder.isEmpty() || folder == path_) {
        return;
    }
    if (const Result<QString> shown = showFolder(folder); !shown.ok()) {
        highlightCurrentFolder();
        emit error(shown.reason());
    }
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
    const QModelIndex entry = currentIndex();
    if (isEnterKey(*event) && entry.isValid() && entry.data(FolderPathRole).toString() != path_) {
        open(entry);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace toolkit
