/*
 * Shows the open parents and then the subfolders in one list, fed by readings that a
 * FolderFollower carries out and reports through signals. Requests go through read(), which
 * records the candidates and the purpose, so that opened() can turn a candidate's number into a
 * path and failed() can choose what to try next. moveTo() sets the path and rebuilds the chain of
 * parents, so the new place shows before its subfolders arrive. Double-click and Enter meet in
 * open(), which waits its turn and then calls setPath().
 */
#include "window/toolkit/dirlistbox.h"

#include "window/toolkit/disk/drives.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/form.h"
#include "window/toolkit/icons.h"
#include "window/toolkit/turns.h"

#include <QKeyEvent>
#include <QStyle>

namespace toolkit {

namespace {

QIcon folderIcon(bool open) {
    return open ? themeIcon(QStringLiteral("folder-open"), QStyle::SP_DirOpenIcon)
                : themeIcon(QStringLiteral("folder"), QStyle::SP_DirClosedIcon);
}

// The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Enter on the number pad carries KeypadModifier, so that one is masked out; with Ctrl, Shift or
// Alt held the key does not count.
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
    // Adds the width that paint() takes from the left, or a deeply nested name would get less room
    // than it needs.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(indentOf(option, index), 0);
}

FolderModel::FolderModel(const QIcon& standIn) : openIcon_(standIn), closedIcon_(standIn) {}

void FolderModel::showChain(const QString& mountPoint, const QString& folder) {
    // The reset also clears the view's current row, so callers highlight the current folder again
    // afterwards.
    beginResetModel();
    mountPoint_ = mountPoint;
    chain_ = {Link{mountPoint, mountPoint}};
    const QString below = folder.startsWith(mountPoint) ? folder.mid(mountPoint.size()) : folder;
    // With the mount point "/media/usb" and the folder "/media/usb/a/b", the rest is "/a/b" and
    // the chain gets three links: the mount point, then a and b with their full paths. For the
    // mount point itself it holds one link, so it is never empty once shown.
    for (const QString& name : below.split(u'/', Qt::SkipEmptyParts)) {
        chain_.push_back({name, childPath(chain_.back().path, name)});
    }
    // The old names belong to the folder just left; they have to go within the reset, so that the
    // view never pairs them with the new chain.
    dropNames();
    endResetModel();
}

void FolderModel::setIcons(const QIcon& openFolder, const QIcon& closedFolder) {
    openIcon_ = openFolder;
    closedIcon_ = closedFolder;
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const bool inChain = row < chain_.size();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // Only the text for people goes through shownName(); the paths below are built from the
        // names as they are, because they must open the folder.
        return shownName(inChain ? chain_[row].text : nameAt(index.row()));
    case FolderPathRole:
        return inChain ? chain_[row].path : childPath(chain_.back().path, nameAt(index.row()));
    case FolderLevelRole:
        // In a chain of three, rows 0 to 2 have levels 0 to 2, and every subfolder has level 3,
        // one step below the current folder.
        return static_cast<int>(inChain ? row : chain_.size());
    case FolderOpenRole:
        return inChain;
    case Qt::DecorationRole:
        return inChain ? openIcon_ : closedIcon_;
    default:
        return {};
    }
}

DirListBox::DirListBox(Form& form, Twips geometry, int tabIndex)
    : QListView(&form), mounts_(MountTable::of(form, takeTurn)), entries_(blankIcon(*this)),
      folder_(form, *this) {
    setAccessibleName(QStringLiteral("Folders"));
    setGeometry(twipsToPixels(geometry));
    setModel(&entries_);
    setItemDelegate(&indent_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Row widths vary with name and depth, while uniform sizes would let the view apply one row's
    // size to all.
    setUniformItemSizes(false);
    connect(this, &QAbstractItemView::doubleClicked, this, &DirListBox::open);
    connect(&folder_, &FolderFollower::opened, this, &DirListBox::opened);
    connect(&folder_, &FolderFollower::listed, this, &DirListBox::listed);
    connect(&folder_, &FolderFollower::namesChanged, &entries_, &FolderModel::apply);
    connect(&folder_, &FolderFollower::failed, this, &DirListBox::failed);
    connect(&folder_, &FolderFollower::filled, this, &DirListBox::filled);
    // What asks for a reading.
    connect(&mounts_, &MountTable::mountsChanged, this, &DirListBox::mountsChanged);
    connect(&folder_, &FolderFollower::mountsChangedMeanwhile, this, &DirListBox::mountsChanged);
    connect(&folder_, &FolderFollower::wholeFolderChanged, this, &DirListBox::readAgain);
    connect(&folder_, &FolderFollower::namesChangedOnDisk, this, &DirListBox::lookAt);
    // Alone at first, so that the file list, which starts there too, can
    // share the reading.
    read({currentFolder()}, Purpose::start);
    // Until the first frame is drawn, the rows use the blank icon the model was built with, so
    // looking up theme icons does not hold up the window.
    connect(&form, &Form::firstFrameDrawn, this, &DirListBox::showThemeIcons);
    form.addControl(*this, tabIndex);
}

void DirListBox::showThemeIcons() {
    entries_.setIcons(folderIcon(true), folderIcon(false));
}

// The model and delegate go before the view; detach them first.
DirListBox::~DirListBox() {
    setItemDelegate(nullptr);
    setModel(nullptr);
}

QString DirListBox::path() const {
    return path_;
}

bool DirListBox::reading() const {
    return folder_.reading();
}

bool DirListBox::changesToLookAt() const {
    return folder_.changesToTell();
}

Result<QString> DirListBox::setPath(const QString& pathOrDriveValue) {
    QStringList candidates;
    const QString mountPoint = mountPointOfDriveValue(pathOrDriveValue);
    if (!mountPoint.isEmpty()) {
        // A drive's remembered folder may have gone since; its mount point is
        // then the next best place, and the one whose failure counts.
        const QString remembered = lastFolderOnDrive_.value(mountPoint);
        // A drive at /media/usb last shown at /media/usb/a gives both folders, in that order. If
        // it was last at its mount point, that is listed once.
        if (!remembered.isEmpty() && remembered != mountPoint) {
            candidates.append(remembered);
        }
        candidates.append(mountPoint);
    } else {
        candidates.append(absoluteFolderPath(pathOrDriveValue));
        // Returning here comes before any member changes, so the folder shown and a reading under
        // way are left alone.
        if (const QString reason = unusablePath(candidates.first()); !reason.isEmpty()) {
            return Result<QString>::failure(reason);
        }
    }
    // Taken before moveTo() replaces the path, so that failed() knows where to go back to.
    const QString before = path_;
    read(candidates, Purpose::asked);
    before_ = before;
    // The list moves to the first candidate without waiting for the reading. If a later one opens
    // instead, opened() moves it again and emits a second change().
    if (moveTo(candidates.first())) {
        emit change();
    }
    return path_;
}

void DirListBox::leaveIfUnreadable() {
    // A reading under way learns it anyway.
    if (!folder_.reading()) {
        read(folderAndParents(path_), Purpose::readAgain, {.onlyTestTheFirst = true});
    }
}

void DirListBox::read(const QStringList& candidates, Purpose purpose, ReadRequest extra) {
    // Stored before the reading is requested, since opened() and failed() interpret their answers
    // by these values.
    candidates_ = candidates;
    purpose_ = purpose;
    // For the folder already shown, the names on display stay and are handed over with the
    // request, and no batches are asked for; any other purpose starts the display anew and takes
    // names in batches.
    const bool sameFolder = purpose == Purpose::readAgain || purpose == Purpose::look;
    if (!sameFolder) {
        folder_.showAnew();
    }
    extra.candidates = candidates;
    extra.wanted = EntryKind::folder;
    extra.withHidden = false;
    extra.inBatches = !sameFolder;
    extra.shown = sameFolder ? entries_.names() : SharedNames();
    folder_.read(std::move(extra));
    if (path_.isEmpty()) {
        // The constructor's reading finds no path yet; this gives the list a chain and a current
        // row at once, without a change() signal.
        moveTo(candidates.first());
    }
}

bool DirListBox::moveTo(const QString& folder) {
    if (folder == path_) {
        return false;
    }
    path_ = folder;
    const QString mountPoint = driveHolding(folder, mounts_.drives()).mountPoint;
    entries_.showChain(mountPoint, folder);
    highlightCurrentFolder();
    // Remembered before the folder is known to be readable, so setPath() puts the mount point
    // behind it as a second candidate.
    lastFolderOnDrive_.insert(mountPoint, folder);
    return true;
}

void DirListBox::readAgain() {
    read(folderAndParents(path_), Purpose::readAgain);
}

void DirListBox::lookAt(QStringList names) {
    // No parents are offered here: if the folder cannot be opened, failed() calls readAgain(),
    // which does offer them.
    read({path_}, Purpose::look, {.lookAt = std::move(names)});
}

// A drive that came or went may hold the current folder, or have held it;
// and the path may lead to another folder now. It is read again only then.
void DirListBox::mountsChanged() {
    const QString mountPoint = driveHolding(path_, mounts_.drives()).mountPoint;
    // The path can stay while the chain's top changes: /media/usb/a takes four rows under "/" but
    // two once /media/usb is a drive of its own.
    if (mountPoint != entries_.chainTop()) {
        entries_.showChain(mountPoint, path_);
        highlightCurrentFolder();
    }
    if (folder_.mountsChangeWaits()) {
        return;
    }
    read(folderAndParents(path_), Purpose::readAgain, {.unlessStill = folder_.identity()});
}

void DirListBox::opened(int candidate) {
    // Candidate 0 is usually the path already shown, so nothing is signalled. If /a/b has gone and
    // /a opens as candidate 1, the list moves up to it.
    if (moveTo(candidates_.at(candidate))) {
        emit change();
        // A drive's remembered folder giving way to its mount point is still the drive that was
        // asked for, so that case emits change() alone.
        if (purpose_ != Purpose::asked) {
            emit leftUnreadable();
        }
    }
}

void DirListBox::listed(const Listing& listing) {
    entries_.show(listing);
    // A highlighted subfolder that is still there keeps the highlight; if the new listing left no
    // current row, it returns to the current folder.
    if (!currentIndex().isValid()) {
        highlightCurrentFolder();
    }
}

void DirListBox::failed(const QString& reason) {
    if (purpose_ == Purpose::start) {
        // The first entry is the folder that has just failed, so it is skipped: after /a/b come /a
        // and then "/". At the root nothing is left to try.
        const QStringList above = folderAndParents(path_).mid(1);
        if (!above.isEmpty()) {
            read(above, Purpose::settle);
        }
        return;
    }
    if (purpose_ == Purpose::look) {
        // The folder has gone: it or its nearest parent is read instead.
        readAgain();
        return;
    }
    if (purpose_ != Purpose::asked) {
        // Not even the root could be read: there is nowhere better to go.
        return;
    }
    read(folderAndParents(before_.isEmpty() ? path_ : before_), Purpose::settle);
    // Emitted after the way back has been requested, so a slot that opens another folder replaces
    // that reading instead of being overruled by it.
    emit error(reason);
}

void DirListBox::highlightCurrentFolder() {
    selectionModel()->setCurrentIndex(entries_.index(entries_.currentFolderRow(), 0),
                                      QItemSelectionModel::ClearAndSelect);
    scrollTo(currentIndex());
}

void DirListBox::open(const QModelIndex& entry) {
    // The path is copied out now, because the model may be reset before the turn comes and the
    // index would then be stale.
    const QString folder = entry.data(FolderPathRole).toString();
    takeTurn(*this, [this, folder] {
        if (!folder.isEmpty() && folder != path_) {
            (void)setPath(folder);
        }
    });
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
    const QModelIndex entry = currentIndex();
    // After a move the highlight rests on the current folder, so a second Enter is not consumed
    // here but passed on.
    if (isEnterKey(*event) && entry.isValid() && entry.data(FolderPathRole).toString() != path_) {
        open(entry);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace toolkit
